#include "fakes/FakeRendererController.h"

FakeRendererController::FakeRendererController(std::shared_ptr<ORNXRendererDevice> device,
                                               const QStringList& workarounds)
    : device_(std::move(device)), workarounds_(workarounds)
{
}

void FakeRendererController::setWorkarounds(const QStringList& names)
{
    std::lock_guard lock(mutex_);
    workarounds_ = names;
}

bool FakeRendererController::isWorkaroundEnabled(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return workarounds_.contains(name);  // exact, case-sensitive, as the database answers
}
