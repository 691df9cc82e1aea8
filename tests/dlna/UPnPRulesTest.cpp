// The rules of the UPnP layer that need no network: SSDP answers and USNs, device and
// service descriptions, seek targets, volume scaling, routing of found devices, the user agent.
#include <gtest/gtest.h>

#include "ORNXCommon/FeatureProtocol.h"
#include "ORNXCommon/ORNXFetchTarget.h"
#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "dlna/ORNXMediaController.h"
#include "dlna/ORNXSsdpMessage.h"
#include "dlna/ORNXUPnPDescriptionParser.h"
#include "dlna/UPnPManager.h"
#include "fakes/FakeFeatures.h"

namespace {

struct UsnCase {
    const char* name;
    const char* st;
    const char* usn;
    int code;
    const char* uuid;
};

const UsnCase kUsnCases[] = {
    {"RokuKeepsTheWholeUsnAfterUuid", "roku:ecp", "uuid:roku:ecp:P0A070000007", 0, "roku:ecp:P0A070000007"},
    {"DialKeepsTheWholeUsnAfterUuid", "urn:dial-multiscreen-org:device:dial:1", "uuid:abc-1", 0, "abc-1"},
    {"StComparedWithoutCase", "ROKU:ECP", "uuid:roku:ecp:X1", 0, "roku:ecp:X1"},
    {"UsnEqualToStIsTakenWhole", "uuid:dev-9", "uuid:dev-9", 0, "dev-9"},
    {"RendererUuidBeforeTwoColons", "urn:schemas-upnp-org:device:MediaRenderer:1",
     "uuid:5a6b::urn:schemas-upnp-org:device:MediaRenderer:1", 0, "5a6b"},
    {"DoubleUuidPrefixIsReadAgain", "urn:schemas-upnp-org:device:MediaRenderer:1",
     "uuid:uuid:5a6b::urn:schemas-upnp-org:device:MediaRenderer:1", 0, "5a6b"},
    {"TypeDifferentFromStIsRefused", "upnp:rootdevice",
     "uuid:5a6b::urn:schemas-upnp-org:device:MediaRenderer:1", -1, ""},
    {"TypeComparedWithoutCase", "UPNP:ROOTDEVICE", "uuid:5a6b::upnp:rootdevice", 0, "5a6b"},
    {"NoTwoColonsIsRefused", "upnp:rootdevice", "uuid:5a6b:upnp:rootdevice", -1, ""},
    {"TypeEndsAtWhiteSpace", "upnp:rootdevice", "uuid:5a6b::upnp:rootdevice trailing", 0, "5a6b"},
    {"EmptyUsnIsRefused", "upnp:rootdevice", "", -1, ""},
};

class UsnRules : public ::testing::TestWithParam<UsnCase> {};

TEST_P(UsnRules, UuidOfTheResponder)
{
    const auto& c = GetParam();
    const auto result = ORNXSsdpMessage::uuidFromSearchResponse(QLatin1String(c.st), QLatin1String(c.usn));
    EXPECT_EQ(result.code, c.code);
    if (c.code == 0) {
        EXPECT_EQ(result.uuid, QLatin1String(c.uuid));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UsnRules, ::testing::ValuesIn(kUsnCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsnRulesBounds, AUuidPartLongerThanTheLimitIsRefusedNotOverrun)
{
    // Too long from the sixth character and, on the second reading, from the eleventh.
    const QString longPart(ORNXSsdpMessage::kMaxUsnPart + 6, QLatin1Char('a'));
    const QString st = QStringLiteral("upnp:rootdevice");
    EXPECT_EQ(ORNXSsdpMessage::uuidFromSearchResponse(
                  st, QStringLiteral("uuid:") + longPart + QStringLiteral("::") + st)
                  .code,
              -1);
    const QString fits(ORNXSsdpMessage::kMaxUsnPart, QLatin1Char('a'));
    EXPECT_EQ(ORNXSsdpMessage::uuidFromSearchResponse(
                  st, QStringLiteral("uuid:") + fits + QStringLiteral("::") + st)
                  .uuid,
              fits);
}

QByteArray answer(const QByteArray& status, const QByteArray& headers)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

TEST(SearchAnswers, RequiredHeadersStatusAndSize)
{
    const QByteArray complete =
        "CACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: http://10.0.0.2:49152/d.xml\r\n"
        "ST: roku:ecp\r\nUSN: uuid:roku:ecp:SN1\r\n";
    struct Case {
        const char* name;
        QByteArray datagram;
        int code;
    } cases[] = {
        {"complete", answer("200 OK", complete), 0},
        {"lower-case names", answer("200 OK", complete.toLower()), 0},
        {"no EXT", answer("200 OK", "ST: roku:ecp\r\nUSN: uuid:roku:ecp:SN1\r\n"), -20000},
        {"no USN", answer("200 OK", "EXT:\r\nST: roku:ecp\r\n"), -20000},
        {"not 2xx", answer("404 Not Found", complete), -1},
    };
    for (const auto& c : cases) {
        const auto message = ORNXSsdpMessage::parse(c.datagram);
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(ORNXSsdpMessage::checkSearchResponse(*message).code, c.code) << c.name;
    }
    const auto message = ORNXSsdpMessage::parse(answer("200 OK", complete));
    EXPECT_EQ(message->maxAge(), 1800);
    EXPECT_EQ(message->header("location"), QByteArray("http://10.0.0.2:49152/d.xml"));

    EXPECT_FALSE(ORNXSsdpMessage::parse(QByteArray(ORNXSsdpMessage::kMaxDatagramBytes + 1, 'x')));
    EXPECT_FALSE(ORNXSsdpMessage::parse("GET / HTTP/1.1\r\n\r\n"));
    QByteArray manyHeaders = "NOTIFY * HTTP/1.1\r\n";
    for (int i = 0; i < 200; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    manyHeaders += "USN: uuid:late\r\n\r\n";
    const auto flooded = ORNXSsdpMessage::parse(manyHeaders);
    ASSERT_TRUE(flooded);
    EXPECT_TRUE(flooded->header("USN").isNull()) << "headers past the limit are dropped";
}

TEST(SearchAnswers, NotifyUsnAndOurSearchRequest)
{
    EXPECT_EQ(ORNXSsdpMessage::uuidFromNotifyUsn(QStringLiteral("uuid:abc::upnp:rootdevice")),
              QStringLiteral("abc"));
    EXPECT_EQ(ORNXSsdpMessage::uuidFromNotifyUsn(QStringLiteral("uuid:abc")), QStringLiteral("abc"));
    EXPECT_TRUE(ORNXSsdpMessage::uuidFromNotifyUsn(QStringLiteral("abc")).isEmpty());

    const QByteArray request =
        ORNXSsdpMessage::searchRequest(QStringLiteral("roku:ecp"), 5, QStringLiteral("Orvantide"));
    EXPECT_TRUE(request.startsWith("M-SEARCH * HTTP/1.1\r\n"));
    const auto parsed = ORNXSsdpMessage::parse(request);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header("MX"), QByteArray("5"));
    EXPECT_EQ(parsed->header("ST"), QByteArray("roku:ecp"));
    EXPECT_EQ(parsed->header("MAN"), QByteArray("\"ssdp:discover\""));
    EXPECT_EQ(parsed->header("USER-AGENT"), QByteArray("Orvantide"));
}

// ---- Descriptions -------------------------------------------------------------------------

const QUrl kLocation(QStringLiteral("http://10.77.0.2:49152/description.xml"));

QByteArray description(const QByteArray& deviceExtra, const QByteArray& head = {})
{
    return head + R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0" xmlns:dlna="urn:schemas-dlna-org:device-1-0" xmlns:sec="http://www.sec.co.kr/dlna">
 <device>
  <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
  <friendlyName>Living Room</friendlyName>
  <manufacturer>Acme</manufacturer>
  <modelName>TV-1</modelName>
  <UDN>uuid:0000-1111</UDN>
  <presentationURL>/</presentationURL>)" +
           deviceExtra + R"(
  <iconList><icon><url>/icon.png</url></icon></iconList>
  <serviceList>
   <service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
    <serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/avt.xml</SCPDURL>
    <controlURL>/avt/control</controlURL><eventSubURL>/avt/event</eventSubURL></service>
  </serviceList>
 </device>
</root>)";
}

TEST(DeviceDescriptions, VendorFieldsAnyNamespaceMissingOversizedAndUrls)
{
    auto plain = ORNXUPnPDescriptionParser::parseDeviceDescription(description({}), kLocation);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->uuid, QStringLiteral("0000-1111"));
    EXPECT_EQ(plain->friendlyName, QStringLiteral("Living Room"));
    EXPECT_TRUE(plain->screenResolution.isEmpty());
    EXPECT_TRUE(plain->productCap.isEmpty());
    EXPECT_EQ(plain->iconURL, QStringLiteral("http://10.77.0.2:49152/icon.png"));
    ASSERT_EQ(plain->services.size(), 1u);
    EXPECT_EQ(plain->services[0].controlURL, QUrl(QStringLiteral("http://10.77.0.2:49152/avt/control")));
    EXPECT_TRUE(plain->findServiceByType(QStringLiteral("urn:schemas-upnp-org:service:AVTransport:*")));
    EXPECT_FALSE(plain->findServiceByType(QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:*")));

    auto vendor = ORNXUPnPDescriptionParser::parseDeviceDescription(
        description(
            "<sec:ProductCap>Tizen,Y2019</sec:ProductCap><X_ScreenResolution>1920x1080</X_ScreenResolution>"),
        kLocation);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->productCap, QStringLiteral("Tizen,Y2019"));
    EXPECT_EQ(vendor->screenResolution, QStringLiteral("1920x1080"));

    // A standard element in a foreign namespace is not the standard one.
    auto foreign = ORNXUPnPDescriptionParser::parseDeviceDescription(
        description("<sec:modelName>Imposter</sec:modelName>"), kLocation);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->modelName, QStringLiteral("TV-1"));

    const QByteArray huge(100000, 'x');
    auto oversized = ORNXUPnPDescriptionParser::parseDeviceDescription(
        description("<ProductCap>" + huge + "</ProductCap>"), kLocation);
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->productCap.size(), ORNXUPnPDescriptionParser::kMaxFieldChars);
}

// A device names the URLs the app fetches and posts to: none may lead to this machine (or to
// link-local, multicast, broadcast addresses), whatever form it takes.
TEST(DeviceDescriptions, UrlsThatLeadToThisMachineAreDropped)
{
    const auto parse = [](const QByteArray& urlBase, const QByteArray& url) {
        const QByteArray document =
            "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">" +
            (urlBase.isEmpty() ? QByteArray() : "<URLBase>" + urlBase + "</URLBase>") +
            "<device><UDN>uuid:d-1</UDN><iconList><icon><url>" + url +
            "</url></icon></iconList><serviceList><service><serviceType>urn:x:service:X:1</serviceType>"
            "<SCPDURL>" +
            url + "</SCPDURL><controlURL>" + url + "</controlURL><eventSubURL>" + url +
            "</eventSubURL></service></serviceList></device></root>";
        return ORNXUPnPDescriptionParser::parseDeviceDescription(document, kLocation);
    };
    struct Case {
        const char* name;
        QByteArray urlBase;
        QByteArray url;
        const char* expected;  // empty: dropped
    } cases[] = {
        {"RelativeOnTheDevice", {}, "/c", "http://10.77.0.2:49152/c"},
        {"AbsoluteOnTheNetwork", {}, "http://10.77.0.9:80/c", "http://10.77.0.9:80/c"},
        {"NameIsCheckedWhenDialled", {}, "http://tv.example/c", "http://tv.example/c"},
        {"Loopback", {}, "http://127.0.0.1:9901/c", ""},
        {"OtherLoopback", {}, "http://127.1.2.3:9901/c", ""},
        {"LoopbackV6", {}, "http://[::1]:9901/c", ""},
        {"MappedLoopback", {}, "http://[::ffff:127.0.0.1]:9901/c", ""},
        {"Unspecified", {}, "http://0.0.0.0:9901/c", ""},
        {"LinkLocal", {}, "http://169.254.1.1/c", ""},
        {"LinkLocalV6", {}, "http://[fe80::1]/c", ""},
        {"Multicast", {}, "http://239.255.255.250:1900/c", ""},
        {"Broadcast", {}, "http://255.255.255.255/c", ""},
        {"LocalhostName", {}, "http://localhost:9901/c", ""},
        {"NetworkPathToLoopback", {}, "//127.0.0.1:9901/c", ""},
        {"OtherScheme", {}, "file:///etc/passwd", ""},
        // A URLBase on this machine is ignored: relative URLs stay on the device.
        {"UrlBaseOnLoopback", "http://127.0.0.1:9901/", "/c", "http://10.77.0.2:49152/c"},
        {"UrlBaseOnLoopbackV6", "http://[::1]:9901/", "c", "http://10.77.0.2:49152/c"},
        {"UrlBaseOnTheNetwork", "http://10.77.0.9:8000/", "c", "http://10.77.0.9:8000/c"},
    };
    // Our own HTTP server's port is no exception: a device's URLs never lead there.
    for (const bool ourServerAt9901 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(ourServerAt9901 ? "our server at 9901" : "no server of ours");
            if (ourServerAt9901) ORNXFetchTarget::allowOwnServer(9901);
            const auto device = parse(c.urlBase, c.url);
            if (ourServerAt9901) ORNXFetchTarget::forgetOwnServer(9901);
            ASSERT_TRUE(device);
            ASSERT_EQ(device->services.size(), 1u);
            const ORNXUPnPService& service = device->services[0];
            const QUrl expected(QString::fromLatin1(c.expected));
            EXPECT_EQ(service.scpdURL, expected);
            EXPECT_EQ(service.controlURL, expected);
            EXPECT_EQ(service.eventSubURL, expected);
            EXPECT_EQ(device->iconURL, expected.toString());
        }
    }
}

TEST(DeviceDescriptions, RefusedDocuments)
{
    const QByteArray entities =
        "<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>";
    QString error;
    EXPECT_FALSE(ORNXUPnPDescriptionParser::parseDeviceDescription(
        description("<ProductCap>&b;</ProductCap>", entities), kLocation, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ORNXUPnPDescriptionParser::parseDeviceDescription(
        QByteArray(ORNXUPnPDescriptionParser::kMaxDocumentBytes + 1, ' '), kLocation));
    EXPECT_FALSE(
        ORNXUPnPDescriptionParser::parseDeviceDescription("<root><device></device></root>", kLocation))
        << "no UDN";
    EXPECT_FALSE(ORNXUPnPDescriptionParser::parseDeviceDescription("<root><device><UDN>uuid:x", kLocation))
        << "truncated";
}

TEST(ServiceDescriptions, StateVariablesWithRanges)
{
    const QByteArray scpd =
        R"(<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><serviceStateTable>
      <stateVariable><name>Volume</name><dataType>ui2</dataType>
        <allowedValueRange><minimum>0</minimum><maximum>100</maximum><step>1</step></allowedValueRange></stateVariable>
      <stateVariable><name>Mute</name><dataType>boolean</dataType></stateVariable>
    </serviceStateTable></scpd>)";
    ORNXUPnPService service;
    ASSERT_TRUE(ORNXUPnPDescriptionParser::parseServiceDescription(scpd, service));
    ASSERT_TRUE(service.findStateVariable(QStringLiteral("Volume")));
    EXPECT_EQ(service.findStateVariable(QStringLiteral("Volume"))->rangeMaximum, 100.0);
    ASSERT_TRUE(service.findStateVariable(QStringLiteral("Mute")));
    EXPECT_FALSE(service.findStateVariable(QStringLiteral("Mute"))->rangeMaximum);
    EXPECT_FALSE(ORNXUPnPDescriptionParser::parseServiceDescription("not xml <", service));
}

// ---- Action arguments ---------------------------------------------------------------------

TEST(ActionArguments, SeekTargets)
{
    const std::pair<double, const char*> cases[] = {
        {3725.9, "01:02:05"},  {0, "00:00:00"},
        {59.999, "00:00:59"},  {86405, "24:00:05"},  // a day or more does not wrap to the time of day
        {360000, "100:00:00"}, {-3, "00:00:00"},
    };
    for (const auto& [seconds, target] : cases)
        EXPECT_EQ(ORNXMediaController::seekTarget(seconds), QLatin1String(target)) << seconds;
}

ORNXUPnPDeviceData rendererWithVolumeRange(std::optional<double> maximum)
{
    ORNXUPnPDeviceData device;
    ORNXUPnPService rendering;
    rendering.serviceType = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");
    ORNXUPnPStateVariable volume;
    volume.name = QStringLiteral("Volume");
    volume.rangeMaximum = maximum;
    rendering.stateVariables.push_back(volume);
    device.services.push_back(rendering);
    return device;
}

TEST(ActionArguments, DesiredVolume)
{
    const auto tv = rendererWithVolumeRange(100);
    const struct {
        float level;
        bool zeroFails;
        int desired;
    } cases[] = {
        {0.5f, false, 50}, {1.7f, false, 100}, {0.004f, false, 0}, {0.004f, true, 1}, {-1.0f, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ORNXMediaController::desiredVolume(c.level, tv, c.zeroFails), c.desired) << c.level;
    EXPECT_EQ(ORNXMediaController::desiredVolume(0.5f, rendererWithVolumeRange(3), false), 2)
        << "half away from zero";
    EXPECT_FALSE(ORNXMediaController::desiredVolume(0.5f, rendererWithVolumeRange(std::nullopt), false));
    EXPECT_FALSE(ORNXMediaController::desiredVolume(0.5f, ORNXUPnPDeviceData(), false));
}

TEST(ActionArguments, TimesAndEntities)
{
    EXPECT_DOUBLE_EQ(ORNXMediaController::secondsFromTime(QStringLiteral("1:02:05.500")), 3725.5);
    EXPECT_DOUBLE_EQ(ORNXMediaController::secondsFromTime(QStringLiteral("NOT_IMPLEMENTED")), 0);
    EXPECT_EQ(ORNXMediaController::decodeEntities(QStringLiteral("a&amp;b&lt;c&gt;&quot;&apos;&amp;lt;")),
              QStringLiteral("a&b<c>\"'&lt;"));
}

// ---- Routing ------------------------------------------------------------------------------

TEST(DeviceRouting, RokuDialAndTheAmazonRule)
{
    using Route = ORNXMediaController::Route;
    auto device = [](const char* type, const char* manufacturer, const char* model) {
        ORNXUPnPDeviceData d;
        d.deviceType = QLatin1String(type);
        d.manufacturer = QLatin1String(manufacturer);
        d.modelName = QLatin1String(model);
        return d;
    };
    const char* dial = "urn:dial-multiscreen-org:device:dial:1";
    FakeFeatures on;
    on.fireTV = true;
    on.roku = true;
    FakeFeatures off;
    off.fireTV = false;
    off.roku = false;
    const struct {
        const char* name;
        ORNXUPnPDeviceData device;
        const FeatureProtocol* features;
        Route route;
    } cases[] = {
        {"fire tv", device(dial, "Amazon", "AFTMM"), &on, Route::FireTVFinder},
        {"fire tv, switch off", device(dial, "Amazon", "AFTMM"), &off, Route::DialFinder},
        {"lower-case amazon", device(dial, "amazon", "AFTMM"), &on, Route::DialFinder},
        {"amazon without AFT", device(dial, "Amazon", "Echo"), &on, Route::DialFinder},
        {"other dial", device(dial, "Acme", "AFT"), &on, Route::DialFinder},
        {"roku", device("urn:roku-com:device:player:1-0", "Roku", "Ultra"), &on, Route::RokuFinder},
        {"roku, switch off", device("urn:roku-com:device:player:1-0", "Roku", "Ultra"), &off, Route::Dropped},
        {"renderer", device("urn:schemas-upnp-org:device:MediaRenderer:1", "Amazon", "AFT"), &on,
         Route::Registry},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ORNXMediaController::routeFor(c.device, c.features), c.route) << c.name;
}

TEST(DeviceRouting, DeviceFieldsFromTheRecord)
{
    ORNXUPnPDeviceData record = rendererWithVolumeRange(100);
    record.uuid = QStringLiteral("u-1");
    record.deviceType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
    record.friendlyName = QStringLiteral("TV");
    record.productCap = QStringLiteral("Tizen");
    record.location = QUrl(QStringLiteral("http://10.77.0.2:1/d.xml"));
    auto renderer = ORNXMediaController::makeRendererDevice(record);
    EXPECT_TRUE(renderer->canControlVolume());
    EXPECT_FALSE(renderer->canMute()) << "no Mute variable";
    EXPECT_EQ(renderer->uuid(), QStringLiteral("u-1"));
    EXPECT_EQ(renderer->host(), QStringLiteral("10.77.0.2"));
    EXPECT_EQ(renderer->productCap(), QStringLiteral("Tizen"));

    record.deviceType = QStringLiteral("urn:dial-multiscreen-org:device:dial:1");
    record.SetApplicationUrl(QStringLiteral("http://10.77.0.2:8008/apps/"));
    auto dial = ORNXMediaController::makeRendererDevice(record);
    EXPECT_FALSE(dial->canControlVolume());
    EXPECT_EQ(dial->applicationURL(), QStringLiteral("http://10.77.0.2:8008/apps/"));
}

TEST(UserAgent, TokenFromTheBundleIdentifier)
{
    const std::pair<const char*, const char*> cases[] = {
        {"com.example.net.marrowapps.tessaview.beta", "Tessaview"},
        {"net.marrowapps.clipmarrowmac", "Clipmarrow"},
        {"net.marrowapps.Snapmarrow", "Snapmarrow"},
        {"net.marrowapps.snapmarrow", "Orvantide"},  // case-sensitive
        {"net.marrowapps.festmarrowios", "Festmarrow"},
        {"com.orvantide.linux", "Orvantide"},
        {"", "Orvantide"},
    };
    for (const auto& [identifier, token] : cases)
        EXPECT_EQ(UPnPManager::userAgentToken(QLatin1String(identifier)), QLatin1String(token)) << identifier;
    EXPECT_EQ(UPnPManager::rendererSearchTargets(),
              QStringList({QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"),
                           QStringLiteral("upnp:rootdevice"), QStringLiteral("roku:ecp"),
                           QStringLiteral("urn:dial-multiscreen-org:device:dial:1")}));
}

}  // namespace
