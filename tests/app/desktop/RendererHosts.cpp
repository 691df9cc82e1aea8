#include "RendererHosts.h"

#include <QUuid>

#include "platform/Settings.h"

bool startRendererAndEnterHost(testing_support::NetnsHosts& hosts, const QString& name)
{
    hosts.start(
        2, QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec gmediarender -I %1 -u %2 -f '%3' --gstout-videopipe 'fakesink sync=true' "
                        "--gstout-audiopipe 'fakesink sync=true' >/dev/null 2>&1")
             .arg(hosts.host(2).interfaceName, QUuid::createUuid().toString(QUuid::WithoutBraces), name)});
    // The application lives in host 1 (sockets and threads made from here on).
    if (!hosts.enterOnThisThread(1)) return false;
    orv::Settings::standard().registerDefaults(
        {{QStringLiteral("ORNXNetworkInterfaces"), hosts.host(1).interfaceName}});
    return true;
}
