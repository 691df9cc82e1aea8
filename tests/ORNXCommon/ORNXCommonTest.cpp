#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "CommonTestPrinters.h"
#include "ORNXCommon/ORNXCommon.h"
#include "fakes/FakeOrvantideDelegate.h"
#include "fakes/FakeSDKFacade.h"

namespace {

TEST(ORNXCommonTest, EnvironmentSwitchIsSetOnlyByOneOrYES)
{
    const char* kName = "ORNXCommonTestSwitch";
    const struct {
        const char* value;
        bool enabled;
    } cases[] = {{"1", true},  {"YES", true}, {"yes", false}, {"true", false},
                 {"0", false}, {"", false},   {"YES ", false}};
    for (const auto& c : cases) {
        qputenv(kName, c.value);
        EXPECT_EQ(ORNXCommon::EnvironmentVariableEnabled(kName), c.enabled) << c.value;
    }
    qunsetenv(kName);
    EXPECT_FALSE(ORNXCommon::EnvironmentVariableEnabled(kName));
}

TEST(ORNXCommonTest, MIMETypeByEnding)
{
    const struct {
        const char* path;
        const char* mime;
    } cases[] = {
        {"/a/photo.JPG", "image/jpeg"}, {"photo.jpeg", "application/octet-stream"},
        {"x.png", "image/png"},         {"song.Mp3", "audio/mpeg"},
        {"a.m4a", "audio/mp4a-latm"},   {"MOVIE.MP4", "video/mp4"},
        {"clip.m4v", "video/mp4"},      {"c.mov", "video/quicktime"},
        {"c.avi", "video/avi"},         {"c.mkv", "video/x-matroska"},
        {"c.wmv", "video/x-ms-wmv"},    {"noext", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ORNXCommon::GetMIMETypeForFileAtPath(QLatin1String(c.path)), QLatin1String(c.mime))
            << c.path;
}

TEST(ORNXCommonTest, HTTPDateIsEnglishGMT)
{
    const QDateTime date(QDate(2023, 1, 2), QTime(15, 4, 5), QTimeZone(3600));
    EXPECT_EQ(ORNXCommon::dateAsString(date), QStringLiteral("Mon, 02 Jan 2023 14:04:05 GMT"));
}

TEST(ORNXCommonTest, TimeTexts)
{
    const struct {
        double seconds;
        const char* text;
    } formatted[] = {{0, "0:00"},       {5, "0:05"},           {-5.7, "-0:05"}, {75, "1:15"},
                     {3725, "1:02:05"}, {90061, "1d 1:01:01"}, {59.9, "0:59"},  {3600, "1:00:00"}};
    for (const auto& c : formatted)
        EXPECT_EQ(ORNXCommon::GetFormattedTimeInterval(c.seconds), QLatin1String(c.text)) << c.seconds;

    const struct {
        const char* text;
        double seconds;
    } parsed[] = {{"1:02:05", 3725}, {"02:05", 0}, {" 0 : 1 : 1", 61},
                  {"x", 0},          {"", 0},      {"10:00:00", 36000}};
    for (const auto& c : parsed)
        EXPECT_EQ(ORNXCommon::GetTimeIntervalFromFormattedString(QLatin1String(c.text)), c.seconds) << c.text;

    EXPECT_EQ(ORNXCommon::DurationString(65), QStringLiteral("1:05"));
    EXPECT_EQ(ORNXCommon::DurationString(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(ORNXCommon::DurationString(3725, 1, QStringLiteral("Length: ")),
              QStringLiteral("Length: 1 h. 2 min. 5 sec."));
    EXPECT_EQ(ORNXCommon::DurationString(125, 1), QStringLiteral("Duration: 2 min. 5 sec."));
    EXPECT_EQ(ORNXCommon::DurationString(5, 1), QStringLiteral("Duration: 5 sec."));
}

TEST(ORNXCommonTest, HumanReadableSizes)
{
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {{500, "500.00B"},     {1536, "1.50KB"}, {1024 * 1024, "1.00MB"},
                 {-4096, "-4096.00B"}, {0, "0.00B"},     {Q_INT64_C(1) << 62, "4.00EB"}};
    for (const auto& c : cases)
        EXPECT_EQ(ORNXCommon::BitsBytesToHumanReadable(c.count, QStringLiteral("B")), QLatin1String(c.text))
            << c.count;
}

TEST(ORNXCommonTest, AlertsGoToTheHostDelegate)
{
    auto sdk = FakeSDKFacade::install();
    auto host = std::make_shared<FakeOrvantideDelegate>();
    sdk->setDelegate(host);
    ORNXCommon::showAlertWithType(5, QStringLiteral("Title"), QStringLiteral("Message"));
    ASSERT_EQ(host->alerts().size(), 1u);
    EXPECT_EQ(host->alerts()[0].title, QStringLiteral("Title"));
    EXPECT_EQ(host->alerts()[0].type, 5);

    host->setShowAlertAnswer(true);  // the host showed its own alert
    ORNXCommon::showAlertWithType(5, QStringLiteral("Again"), QStringLiteral("Message"));
    EXPECT_EQ(host->alerts().size(), 1u);

    const auto bare = std::make_shared<OrvantideDelegate>();  // implements nothing
    sdk->setDelegate(bare);
    ORNXCommon::showAlertWithType(5, QStringLiteral("Nobody"), QString());
    sdk->setDelegate(nullptr);
    ORNXCommon::showAlertWithType(5, QStringLiteral("No host"), QString());
    ORNXSDKFacade::install(nullptr);
    ORNXCommon::showAlertWithType(5, QStringLiteral("No SDK"), QString());
}

TEST(ORNXCommonTest, ShortRendererNameStopsAtTheFirstSeparator)
{
    EXPECT_EQ(ORNXCommon::shortRendererName(QStringLiteral("Living Room TV")), QStringLiteral("Living"));
    EXPECT_EQ(ORNXCommon::shortRendererName(QStringLiteral("Bravia:1")), QStringLiteral("Bravia"));
    EXPECT_EQ(ORNXCommon::shortRendererName(QStringLiteral("A;B")), QStringLiteral("A"));
    EXPECT_TRUE(ORNXCommon::shortRendererName(QStringLiteral(":x")).isNull());

    // The registry above hands over the current device's friendly name (empty: none).
    EXPECT_TRUE(ORNXCommon::GetShortRendererName().isNull()) << "no registry";
    QString current;
    ORNXCommon::setCurrentRendererNameProvider([&] { return current; });
    EXPECT_TRUE(ORNXCommon::GetShortRendererName().isNull()) << "no current device";
    current = QStringLiteral("Kitchen Speaker");
    EXPECT_EQ(ORNXCommon::GetShortRendererName(), QStringLiteral("Kitchen"));
    ORNXCommon::setCurrentRendererNameProvider(nullptr);
}

TEST(ORNXCommonTest, DeviceNamesByIdentifier)
{
    EXPECT_EQ(ORNXCommon::deviceNameForIdentifier(QStringLiteral("iPad2,2")), QStringLiteral("iPad 2"));
    EXPECT_EQ(ORNXCommon::deviceNameForIdentifier(QStringLiteral("x86_64")), QStringLiteral("x86_64"));
    EXPECT_FALSE(ORNXCommon::GetDeviceIdentifier().isEmpty());
    EXPECT_EQ(ORNXCommon::GetShortDeviceName(), QStringLiteral("iPad"));
}

}  // namespace
