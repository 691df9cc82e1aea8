// The application's rule tables: device titles, engine-error alerts, Samsung menu paths,
// the denied alert once per run, the e-mail check and the codec table.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ORNXModel/renderers/ORNXRendererKind.h"
#include "app/core/CodecSupportRules.h"
#include "app/core/ConnectionDeniedNotice.h"
#include "app/core/DeviceAlertTexts.h"
#include "app/core/DeviceMenuTitles.h"
#include "app/core/DiagnosticReport.h"
#include "app/core/MediaCodec.h"

namespace {

using Device = DeviceMenuTitles::Device;

QStringList titles(const std::vector<Device>& devices)
{
    QStringList out;
    for (const auto& item : DeviceMenuTitles::titlesFor(devices)) out << item.title;
    return out;
}

struct TitlesCase {
    const char* name;
    std::vector<Device> devices;
    QStringList expected;
};

TEST(DeviceMenuTitlesTest, NamesDevicesApartOnlyWhereNamesCollide)
{
    const std::vector<TitlesCase> cases = {
        {"cast beside dlna",
         {{QStringLiteral("Living Room"), ORNXRendererKindCast, QStringLiteral("uuid-cast")},
          {QStringLiteral("Living Room"), ORNXRendererKindDLNA, QStringLiteral("uuid-dlna")}},
         {QStringLiteral("Living Room (Google Cast)"), QStringLiteral("Living Room (DLNA)")}},
        {"two renderers, then a third of the same name",
         {{QStringLiteral("TV"), ORNXRendererKindDLNA, QStringLiteral("aaaa-12ab")},
          {QStringLiteral("TV"), ORNXRendererKindDLNA, QStringLiteral("bbbb-34cd")},
          {QStringLiteral("TV"), ORNXRendererKindDLNA, QStringLiteral("cccc-56ef")}},
         {QStringLiteral("TV (12ab)"), QStringLiteral("TV (34cd)"), QStringLiteral("TV (56ef)")}},
        {"a short UUID is used whole",
         {{QStringLiteral("TV"), ORNXRendererKindDLNA, QStringLiteral("ab")},
          {QStringLiteral("TV"), ORNXRendererKindDLNA, QStringLiteral("cd")}},
         {QStringLiteral("TV (ab)"), QStringLiteral("TV (cd)")}},
        {"a line break that ends a name left out, others shown as spaces, unnamed devices left out",
         {{QStringLiteral("Kitchen\n"), ORNXRendererKindDLNA, QStringLiteral("1")},
          {std::nullopt, ORNXRendererKindDLNA, QStringLiteral("2")},
          {QString(), ORNXRendererKindCast, QStringLiteral("3")},
          {QStringLiteral("Bed\nroom"), ORNXRendererKindRoku, QStringLiteral("4")}},
         {QStringLiteral("Kitchen"), QStringLiteral("Bed room")}},
        {"distinct names stay as they are",
         {{QStringLiteral("A"), ORNXRendererKindCast, QStringLiteral("1")},
          {QStringLiteral("B"), ORNXRendererKindCast, QStringLiteral("2")}},
         {QStringLiteral("A"), QStringLiteral("B")}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.devices), c.expected) << c.name;
}

struct ErrorCase {
    int code;
    bool hasDevice;
    const char* title;  // nullptr: no alert
    int style;
    const char* messageStart;
};

TEST(DeviceAlertTextsTest, EngineErrorsGiveTheirAlerts)
{
    const ErrorCase cases[] = {
        {101, true, "Failed playback at Den TV.", AlertSpec::Critical, "Please try again."},
        {102, false, "Failed playback at <no device>.", AlertSpec::Critical, "Please try again."},
        {103, true, "Failed playback at Den TV.", AlertSpec::Critical, "It looks like the TV cannot reach"},
        {104, true, "Failed playback at Den TV.", AlertSpec::Critical,
         "The connection between your computer"},
        {106, true, "Orvantide cannot capture your screen", AlertSpec::Critical,
         "The screen could not be captured."},
        // No popover alert: the file screen reports a file that cannot be played in its own
        // place (desktop test PlayFilesTab.AFileTheTVCannotGetIsReportedOnTheFileScreen), and a
        // mirroring session's failure says nothing more.
        {105, true, nullptr, 0, nullptr},
        {107, true, nullptr, 0, nullptr},
        {0, true, nullptr, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto alert = DeviceAlertTexts::engineErrorAlert(
            c.code, c.hasDevice ? std::optional<QString>(QStringLiteral("Den TV")) : std::nullopt,
            QStringLiteral("Orvantide"), QString());
        SCOPED_TRACE(c.code);
        if (!c.title) {
            EXPECT_FALSE(alert);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, QString::fromUtf8(c.title));
        EXPECT_EQ(alert->style, c.style);
        EXPECT_TRUE(alert->buttons.isEmpty()) << "the alert gets the one OK button";
        EXPECT_TRUE(alert->message.startsWith(QString::fromUtf8(c.messageStart)))
            << alert->message.toStdString();
        EXPECT_FALSE(alert->message.contains(QLatin1String("FAQ"))) << "no FAQ page is configured";
    }
    const auto withFAQ = DeviceAlertTexts::engineErrorAlert(101, std::nullopt, QStringLiteral("Orvantide"),
                                                            QStringLiteral("https://faq.example/"));
    EXPECT_TRUE(
        withFAQ->message.endsWith(QLatin1String("check the FAQ on our website:\nhttps://faq.example/")));
    const auto m3 = DeviceAlertTexts::engineErrorAlert(103, std::nullopt, QStringLiteral("MyApp"), QString());
    EXPECT_TRUE(m3->message.contains(QLatin1String("MyApp must be allowed")));
}

TEST(DeviceAlertTextsTest, SamsungMenuPathsAndInstallInstructions)
{
    const std::vector<std::pair<std::optional<QString>, QString>> paths = {
        {std::nullopt, QString()},
        {QStringLiteral("Y2013,UHD_SCREEN"), QStringLiteral("Network > AllShare Settings > Content Sharing")},
        {QStringLiteral("Y2012"), QStringLiteral("Network > AllShare Settings > Content Sharing")},
        {QStringLiteral("Y2014"), QStringLiteral("Network > Multimedia Device Settings")},
        {QStringLiteral("Y2015"), QStringLiteral("Network > Multimedia Device Manager")},
        {QStringLiteral("Y2016"),
         QStringLiteral("Network > Expert Settings > Mobile Device Manager > Mobile Device List")},
        {QStringLiteral("Y2019"),
         QStringLiteral("General > External Device Manager > Device Connection Manager > Device List")},
        {QString(),
         QStringLiteral("General > External Device Manager > Device Connection Manager > Device List")},
    };
    for (const auto& [cap, path] : paths)
        EXPECT_EQ(DeviceAlertTexts::menuPathForSamsungTV(cap), path) << cap.value_or("nil").toStdString();
    EXPECT_TRUE(DeviceAlertTexts::connectionDenied(std::nullopt)
                    .message.contains(QStringLiteral("\u2018Settings > \u2019")));

    EXPECT_FALSE(
        DeviceAlertTexts::requestsInstallation(QStringLiteral("SamsungTV"), QStringLiteral("Y2018")));
    EXPECT_TRUE(DeviceAlertTexts::requestsInstallation(QStringLiteral("SamsungTV"), QStringLiteral("Y2017")));
    EXPECT_TRUE(DeviceAlertTexts::requestsInstallation(QStringLiteral("ROKU"), std::nullopt));
    const auto roku = DeviceAlertTexts::installationInstructions(QStringLiteral("ROKU"), std::nullopt);
    EXPECT_EQ(roku.title, QStringLiteral("Please add the channel \"Pallino for Roku\" on your Roku device."));
    EXPECT_EQ(roku.buttons, QStringList{QStringLiteral("Continue")});
    EXPECT_EQ(roku.style, AlertSpec::Informational);
    const auto store =
        DeviceAlertTexts::installationInstructions(QStringLiteral("SamsungTV"), QStringLiteral("Y2018"));
    EXPECT_TRUE(store.message.startsWith(QLatin1String("1. On your Samsung TV's Apps Store")));
    EXPECT_TRUE(DeviceAlertTexts::installationInstructions(QStringLiteral("FIRETVDIAL"), std::nullopt)
                    .title.contains(QLatin1String("FireTV")));
}

TEST(ConnectionDeniedNoticeTest, OnlyTheFirstRefusalOfARunIsShown)
{
    ConnectionDeniedNotice::resetForTesting();
    int claimed = 0;
    for (int i = 0; i < 3; ++i) claimed += ConnectionDeniedNotice::claim() ? 1 : 0;
    EXPECT_EQ(claimed, 1);
    ConnectionDeniedNotice::resetForTesting();
}

TEST(DiagnosticReportTest, EmailCheck)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a@b.c", true},   {"john.doe@mail.example.org", true},
        {"@b.c", false},   {"a@.c", false},
        {"a@b.", false},   {"ab.c", false},
        {"a.b@c", false},  {"", false},
        {"a@b.c.d", true},
    };
    for (const auto& [email, valid] : cases)
        EXPECT_EQ(DiagnosticReport::isValidEmail(QString::fromUtf8(email)), valid) << email;
}

TEST(DiagnosticReportTest, ReportLeavesOutAMissingSystemVersion)
{
    DiagnosticReport::Fields f;
    f.applicationName = QStringLiteral("Orvantide");
    f.version = QStringLiteral("2.3");
    f.buildVersion = QStringLiteral("1374");
    f.buildID = QStringLiteral("b1");
    f.email = QStringLiteral("a@b.c");
    f.description = QStringLiteral("No sound");
    f.systemProfile = QStringLiteral("profile");
    EXPECT_EQ(DiagnosticReport::compose(f),
              QStringLiteral(
                  "Product:  Orvantide\nVersion:  2.3 (1374)\nBuild ID:  b1\nUser e-mail:  a@b.c\n"
                  "\n***** User description: *****\nNo sound\n\n***** System Information: *****\nprofile"));
    f.osVersion = QStringLiteral("Debian 12");
    EXPECT_TRUE(DiagnosticReport::compose(f).contains(
        QLatin1String("Build ID:  b1\nOperating system:  Debian 12\nUser")));
}

// The codec table as data: code -> outcome in the columns other devices, LG without webOS
// version, LG with webOS version.
TEST(CodecSupportRulesTest, TableRows)
{
    using O = CodecSupportRules::Outcome;
    using F = CodecSupportRules::Family;
    struct Row {
        int code;
        O other, lgWithout, lgWith;
    };
    const Row rows[] = {
        {MediaCodecUnknown, O::Rejected, O::Rejected, O::Rejected},
        {MediaCodecH263, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecH264, O::Yes, O::Yes, O::Yes},
        {MediaCodecHEVC, O::Samsung, O::Samsung, O::Samsung},
        {MediaCodecMPEG1, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecMPEG2, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecMPEG4, O::NotCastOrArcelik, O::NotCastOrArcelik, O::NotCastOrArcelik},
        {MediaCodecVP6, O::Samsung, O::Samsung, O::Samsung},
        {MediaCodecVP8, O::Samsung, O::Yes, O::Samsung},
        {MediaCodecVP9, O::Samsung, O::Samsung, O::Samsung},
        {MediaCodecVC1, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecMSMPEG4V3, O::Rejected, O::Yes, O::Rejected},
        {MediaCodecRV40, O::Rejected, O::Rejected, O::WebOS},
        {MediaCodecAAC, O::Yes, O::Yes, O::Yes},
        {MediaCodecMP3, O::Yes, O::Yes, O::Yes},
        {MediaCodecAC3, O::NotCast, O::NotCast, O::NotCast},
        {MediaCodecMP2, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecPCM, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecVorbis, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecWMAV1, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecWMAV2, O::SamsungOrLG, O::SamsungOrLG, O::SamsungOrLG},
        {MediaCodecDTS, O::LG, O::LG, O::LG},
        {MediaCodecFLAC, O::LG, O::LG, O::LG},
        {MediaCodecSpeex, O::LG, O::LG, O::LG},
        {MediaCodecCook, O::Rejected, O::Rejected, O::WebOS},
        {MediaCodecAMR, O::Rejected, O::Rejected, O::Rejected},
        {26, O::Rejected, O::Rejected, O::Rejected},
        {-1, O::Rejected, O::Rejected, O::Rejected},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CodecSupportRules::outcomeFor(r.code, F::Other), r.other) << r.code;
        EXPECT_EQ(CodecSupportRules::outcomeFor(r.code, F::LGWithoutWebOS), r.lgWithout) << r.code;
        EXPECT_EQ(CodecSupportRules::outcomeFor(r.code, F::LGWithWebOS), r.lgWith) << r.code;
    }
}

TEST(CodecSupportRulesTest, DeviceLimits)
{
    struct Case {
        const char* alias;
        int codec;
        float fps;
        int height;
        std::optional<double> webOS;
        const char* cap;
        bool expected;
    };
    const Case cases[] = {
        {"SharpTV", MediaCodecH264, 60, 1080, {}, nullptr, false},
        {"TCLTV", MediaCodecH264, 60, 1080, {}, nullptr, true},
        {"CAST", MediaCodecAC3, 25, 0, {}, nullptr, false},
        {"CASTGoogle", MediaCodecAC3, 25, 0, {}, nullptr, false},
        {"PanasonicTV", MediaCodecAC3, 25, 0, {}, nullptr, true},
        {"ARCELIK", MediaCodecMPEG4, 25, 720, {}, nullptr, false},
        {"SamsungTV", MediaCodecHEVC, 25, 1080, {}, "Y2016", true},
        {"SamsungTV", MediaCodecH264, 60, 1080, {}, "Y2013", false},
        {"SamsungTV", MediaCodecH264, 60, 720, {}, "Y2013", true},
        {"LGTVNative", MediaCodecHEVC, 25, 1080, 3.5, nullptr, true},
        {"LGTVNative", MediaCodecVP9, 25, 1080, 3.5, nullptr, false},
        {"LGTVNative", MediaCodecVP9, 25, 1080, 4.0, nullptr, true},
        {"LGDLNATV", MediaCodecH264, 25, 2160, 3.5, nullptr, true},
        {"LGDLNATV", MediaCodecH264, 25, 2160, 2.0, nullptr, false},
        {"LGDLNATV", MediaCodecH264, 50, 2160, 4.5, nullptr, false},
        {"LGDLNATV", MediaCodecH264, 25, 2160, {}, nullptr, false},
        {"LGDLNATV", MediaCodecVP8, 25, 1080, {}, nullptr, true},
        {"LGDLNATV", MediaCodecMSMPEG4V3, 25, 720, 2.0, nullptr, true},
        {"LGDLNATV", MediaCodecRV40, 25, 720, 3.0, nullptr, true},
        {"SonyTV", MediaCodecDTS, 0, 0, {}, nullptr, false},
        {"LGDLNATV", MediaCodecDTS, 0, 0, {}, nullptr, true},
    };
    for (const auto& c : cases) {
        CodecSupportRules::Query q;
        q.alias = QString::fromLatin1(c.alias);
        q.codec = c.codec;
        q.fps = c.fps;
        q.height = c.height;
        q.webOSVersion = c.webOS;
        if (c.cap) q.productCap = QString::fromLatin1(c.cap);
        EXPECT_EQ(CodecSupportRules::supports(q), c.expected)
            << c.alias << " codec " << c.codec << " fps " << c.fps;
    }
    CodecSupportRules::Query noAlias;
    noAlias.codec = MediaCodecH264;
    EXPECT_FALSE(CodecSupportRules::supports(noAlias)) << "no alias: nothing is supported";
}

}  // namespace
