#include "tvclients/RendererRegistration.h"

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaControllerWrapper.h"
#include "platform/MainThread.h"

void RendererRegistration::addMediaRenderer(const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (!device) return;
    orv::MainThread::post([device] {
        if (const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper())
            wrapper->addMediaRenderer(device);
    });
}

void RendererRegistration::removeDeviceWithUUID(const QString& uuid)
{
    orv::MainThread::performAndWait([&] {
        if (const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper())
            wrapper->removeDeviceWithUUID(uuid);
    });
}

void RendererRegistration::removeDeviceFromPlt(const std::shared_ptr<ORNXRendererDevice>& device)
{
    if (!device) return;
    orv::MainThread::performAndWait([&] {
        if (const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper())
            wrapper->removeDeviceFromPlt(device);
    });
}

void RendererRegistration::unsetCurrentDevice()
{
    orv::MainThread::performAndWait([] {
        if (const auto wrapper = ORNXMediaControllerWrapper::defaultWrapper())
            wrapper->unsetCurrentDevice(true);
    });
}
