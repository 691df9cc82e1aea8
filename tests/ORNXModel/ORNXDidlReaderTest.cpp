// DIDL-Lite from renderers is outside input: bounded, no DTDs, malformed text refused.
#include <gtest/gtest.h>

#include "ORNXModel/upnp/ORNXDidlReader.h"

namespace {

const QString kRoot = QStringLiteral(
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">%1</DIDL-Lite>");

TEST(ORNXDidlReader, RefusesWhatItMustNotParse)
{
    const QString billionLaughs = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<DIDL-Lite><item id=\"1\"><dc:title>&b;</dc:title></item></DIDL-Lite>");
    const QString external = QStringLiteral(
        "<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><DIDL-Lite><item id=\"1\"><dc:title>&x;"
        "</dc:title></item></DIDL-Lite>");
    const QString tooLong = kRoot.arg(QString(ORNXDidlReader::kMaxDidlLength, u' '));
    const QString cases[] = {billionLaughs,
                             external,
                             tooLong,
                             QStringLiteral("<DIDL-Lite><item>"),
                             QStringLiteral("<html/>"),
                             QStringLiteral(""),
                             QStringLiteral("plain text"),
                             kRoot.arg("<item id=\"1\"><dc:title>&unknown;</dc:title></item>")};
    for (const QString& text : cases) {
        QString error;
        EXPECT_FALSE(ORNXDidlReader::fromDidl(text, &error)) << text.left(80).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ORNXDidlReader, ReadsObjectsResourcesAndPersons)
{
    const QString text = kRoot.arg(
        "<item id=\"i1\" parentID=\"0\" restricted=\"true\"><dc:title>A &amp; B</dc:title>"
        "<upnp:artist role=\"Composer\">C</upnp:artist><upnp:author "
        "role=\"ServiceType\">YouTube</upnp:author>"
        "<upnp:class name=\"Movie\">object.item.videoItem.movie</upnp:class>"
        "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01\" "
        "duration=\"1:02:05.500\" size=\"123456789012\" resolution=\"1920x1080\" bitrate=\"1000\" "
        "nrAudioChannels=\"2\">http://h/a.mp4</res><res protocolInfo=\"bad\">http://h/b</res></item>"
        "<container id=\"c1\" parentID=\"0\"><dc:title>Folder</dc:title>"
        "<upnp:class>object.container</upnp:class></container>");
    const auto objects = ORNXDidlReader::fromDidl(text);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2);
    const ORNXDidlObject& item = objects->at(0);
    EXPECT_EQ(item.title, "A & B");
    EXPECT_TRUE(item.restricted);
    EXPECT_EQ(item.className, "Movie");
    ASSERT_EQ(item.artists.size(), 1);
    EXPECT_EQ(item.artists[0].role, "Composer");
    ASSERT_EQ(item.resources.size(), 2);
    const ORNXDidlResource& res = item.resources[0];
    EXPECT_EQ(res.duration, 3725u);
    EXPECT_EQ(res.size, 123456789012u);
    EXPECT_EQ(res.nbAudioChannels, 2u);
    EXPECT_EQ(res.protocolInfo.getDLNA_PN(), "AVC_MP4_BL_CIF15_AAC_520");
    EXPECT_EQ(item.resources[1].protocolInfo.getContentType(), "");  // unreadable protocol info stays empty
    EXPECT_TRUE(objects->at(1).isContainer());
}

TEST(ORNXDidlReader, ParsesDurations)
{
    EXPECT_EQ(ORNXDidlReader::parseDuration("0:00:05"), 5u);
    EXPECT_EQ(ORNXDidlReader::parseDuration("12:00:00.000"), 43200u);
    EXPECT_EQ(ORNXDidlReader::parseDuration("90"), 90u);
    EXPECT_EQ(ORNXDidlReader::parseDuration("NOT_IMPLEMENTED"), std::nullopt);
    EXPECT_EQ(ORNXDidlReader::parseDuration("1:2:3:4"), std::nullopt);
    EXPECT_EQ(ORNXDidlReader::parseDuration("99999999:00:00"), std::nullopt);
    // A huge minutes field must not wrap around into a small duration.
    EXPECT_EQ(ORNXDidlReader::parseDuration("1:18446744073709551615"), std::nullopt);
}

}  // namespace
