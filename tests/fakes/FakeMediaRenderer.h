// A renderer controller for tests: its workaround set is given, and the playlist items handed
// to it are recorded.
#pragma once
#include <QStringList>
#include <utility>
#include <vector>

#include "ORNXDLNA/ORNXMediaRenderer.h"

class FakeMediaRenderer : public ORNXMediaRenderer {
public:
    explicit FakeMediaRenderer(std::shared_ptr<ORNXRendererDevice> device,
                               const QStringList& workarounds = {});

    // Replaces the capability database's answer for this controller.
    void setWorkarounds(const QStringList& names);
    void setMuteValue(bool mute);

    std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> readyItems() const;

    bool isWorkaroundEnabled(const QString& name) const override;
    void playlistItemReady(const std::shared_ptr<ORNXMediaItem>& item, bool ok) override;

private:
    struct Recorded {
        QStringList workarounds;
        std::vector<std::pair<std::shared_ptr<ORNXMediaItem>, bool>> readyItems;
    };
    orv::Guarded<Recorded> recorded_;
};
