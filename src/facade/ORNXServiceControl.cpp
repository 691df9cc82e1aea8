#include "facade/ORNXServiceControl.h"

#include "platform/Installed.h"

std::shared_ptr<ORNXServiceControl> ORNXServiceControl::installed()
{
    return orv::Installed<std::shared_ptr<ORNXServiceControl>>::get();
}

void ORNXServiceControl::install(std::shared_ptr<ORNXServiceControl> control)
{
    orv::Installed<std::shared_ptr<ORNXServiceControl>>::set(std::move(control));
}
