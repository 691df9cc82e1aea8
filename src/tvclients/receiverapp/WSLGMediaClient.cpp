#include "tvclients/receiverapp/WSLGMediaClient.h"

#include "platform/Installed.h"

std::shared_ptr<WSLGMediaClient> WSLGMediaClient::installed()
{
    return orv::Installed<std::shared_ptr<WSLGMediaClient>>::get();
}

void WSLGMediaClient::install(std::shared_ptr<WSLGMediaClient> client)
{
    orv::Installed<std::shared_ptr<WSLGMediaClient>>::set(std::move(client));
}
