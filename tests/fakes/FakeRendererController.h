// A renderer controller for tests of the media model: it drives the given device and its
// workaround set is given.
#pragma once
#include <QStringList>
#include <mutex>

#include "ORNXModel/renderers/ORNXRendererController.h"

class FakeRendererController : public ORNXRendererController {
public:
    explicit FakeRendererController(std::shared_ptr<ORNXRendererDevice> device,
                                    const QStringList& workarounds = {});

    void setWorkarounds(const QStringList& names);

    std::shared_ptr<ORNXRendererDevice> rendererDevice() const override { return device_; }
    bool isWorkaroundEnabled(const QString& name) const override;

private:
    const std::shared_ptr<ORNXRendererDevice> device_;
    mutable std::mutex mutex_;
    QStringList workarounds_;
};
