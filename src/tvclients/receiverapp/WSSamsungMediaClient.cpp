#include "tvclients/receiverapp/WSSamsungMediaClient.h"

#include "platform/Installed.h"

std::shared_ptr<WSSamsungMediaClient> WSSamsungMediaClient::installed()
{
    return orv::Installed<std::shared_ptr<WSSamsungMediaClient>>::get();
}

void WSSamsungMediaClient::install(std::shared_ptr<WSSamsungMediaClient> client)
{
    orv::Installed<std::shared_ptr<WSSamsungMediaClient>>::set(std::move(client));
}
