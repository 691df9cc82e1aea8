#include "RendererHosts.h"

#include <QRegularExpression>
#include <QUuid>

#include "platform/Settings.h"
#include "support/RunLoop.h"

testing_support::ChildProcess* startRenderer(testing_support::NetnsHosts& hosts, int index,
                                             const QString& name)
{
    return hosts.start(
        index, QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec gmediarender -I %1 -u %2 -f '%3' --gstout-videopipe 'fakesink sync=true' "
                        "--gstout-audiopipe 'fakesink sync=true' >/dev/null 2>&1")
             .arg(hosts.host(index).interfaceName, QUuid::createUuid().toString(QUuid::WithoutBraces),
                  name)});
}

testing_support::ChildProcess* startRendererAndEnterHost(testing_support::NetnsHosts& hosts,
                                                         const QString& name)
{
    auto* renderer = startRenderer(hosts, 2, name);
    // The application lives in host 1 (sockets and threads made from here on).
    if (!renderer || !hosts.enterOnThisThread(1)) return nullptr;
    orv::Settings::standard().registerDefaults(
        {{QStringLiteral("ORNXNetworkInterfaces"), hosts.host(1).interfaceName}});
    return renderer;
}

QString rendererTransportState(testing_support::NetnsHosts& hosts, const QString& location)
{
    // The description names the AVTransport service and its control URL (absolute, or
    // relative to the description's host).
    static const char* script = R"SH(
desc=$(curl -s -m 5 "$1" | tr -d "\n\r")
transport=$(echo "$desc" | grep -o "urn:schemas-upnp-org:service:AVTransport:[0-9]*" | head -n 1)
path=$(echo "$desc" | grep -o "AVTransport:[0-9]*</serviceType>.*" | grep -o "<controlURL>[^<]*" | head -n 1)
path=${path#<controlURL>}
case "$path" in
    http://*) control=$path ;;
    /*) control="$(echo "$1" | grep -o "^http://[^/]*")$path" ;;
    *) control="${1%/*}/$path" ;;
esac
curl -s -m 5 -H "Content-Type: text/xml; charset=\"utf-8\"" -H "SOAPACTION: \"$transport#GetTransportInfo\"" \
    --data-binary "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:GetTransportInfo xmlns:u=\"$transport\"><InstanceID>0</InstanceID></u:GetTransportInfo></s:Body></s:Envelope>" \
    "$control"
)SH";
    const auto result =
        hosts.run(1, QStringLiteral("sh"),
                  {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"), location}, 15000);
    static const QRegularExpression state(QStringLiteral("<CurrentTransportState>([^<]*)<"));
    const auto match = state.match(QString::fromUtf8(result.out));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString makeTestMovie(int seconds, QByteArray* error)
{
    const QString movie = testing_support::makeTempDir() + QStringLiteral("/movie.mp4");
    const QString duration = QString::number(seconds);
    const auto made = testing_support::ChildProcess::run(
        QStringLiteral("ffmpeg"),
        {"-v",
         "error",
         "-nostdin",
         "-f",
         "lavfi",
         "-i",
         QStringLiteral("testsrc=size=320x240:rate=25:duration=") + duration,
         "-f",
         "lavfi",
         "-i",
         QStringLiteral("sine=duration=") + duration,
         "-c:v",
         "libx264",
         "-preset",
         "ultrafast",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         movie},
        {}, 120'000);
    if (error) *error = made.err;
    return made.exitCode == 0 ? movie : QString();
}
