// DIDL-Lite written for a video, an audio track and a photo is well-formed XML (checked by
// xmllint, a real XML parser) and reads back through our reader to the same fields.
#include <gtest/gtest.h>

#include <QFile>

#include "ORNXModel/MediaItems/ORNXMediaItem.h"
#include "ORNXModel/upnp/ORNXDidlReader.h"
#include "ORNXModel/upnp/ORNXDidlWriter.h"
#include "support/ChildProcess.h"
#include "support/RunLoop.h"

namespace {

// Runs xmllint on the text; its error output, or an empty string when the text is well-formed.
QString xmllintErrors(const QString& text)
{
    const QString path = testing_support::makeTempDir() + "/didl.xml";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1").arg(path);
    file.write(text.toUtf8());
    file.close();
    const auto lint =
        testing_support::ChildProcess::run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    if (!lint.finished) return QStringLiteral("xmllint did not finish");
    if (lint.exitCode != 0)
        return QString::fromUtf8(lint.err) + QStringLiteral(" (exit %1)").arg(lint.exitCode);
    return {};
}

struct Sample {
    const char* name;
    ORNXMediaItemRef item;
    ORNXDidlRendererInfo renderer;
};

std::vector<Sample> samples()
{
    // Titles carry characters that must be escaped; the URLs carry "&".
    auto video = ORNXMediaItem::createWithUri(QStringLiteral("http://h/v.mp4?a=1&b=2"),
                                              QStringLiteral("Tom & \"Jerry\" <1>"), 600);
    video->setObjectID(QStringLiteral("v_1"));
    video->setMediaType(ORNXMediaTypeVideo);
    video->setCreator(QStringLiteral("Studio"));

    auto audio =
        ORNXMediaItem::createWithUri(QStringLiteral("http://h/s.mp3"), QStringLiteral("Song's name"), 215);
    audio->setObjectID(QStringLiteral("s1"));
    audio->setMediaType(ORNXMediaTypeAudio);
    audio->setArtist(QStringLiteral("Artist"));
    audio->setAlbum(QStringLiteral("Album"));
    audio->setGenre(QStringLiteral("Jazz"));
    audio->setIconUri(QStringLiteral("http://h/cover.jpg?s=1&t=2"));
    audio->setAppType(ORNXAppTypeLocalMediaServer);

    auto photo = ORNXMediaItem::createWithUri(QStringLiteral("http://h/p.jpg"), QStringLiteral("Photo\x01"));
    photo->setObjectID(QStringLiteral("p"));
    photo->setMediaType(ORNXMediaTypePhoto);

    ORNXDidlRendererInfo unescaping;
    unescaping.unescapeURLInDidl = true;
    ORNXDidlRendererInfo tcl;
    tcl.alias = QStringLiteral("TCLTV");
    tcl.noSemicolonInProtocolInfo = true;
    return {{"video", video, ORNXDidlRendererInfo()},
            {"video-unescaped", video, unescaping},
            {"audio", audio, ORNXDidlRendererInfo()},
            {"photo", photo, tcl}};
}

TEST(ORNXDidlWriter, ItemsAreWellFormedAndReadBack)
{
    for (const Sample& s : samples()) {
        const QString uri = s.item->uri().value_or(QString());
        const QString didl = s.item->getDidlForURI(uri, s.renderer);
        EXPECT_EQ(xmllintErrors(didl), QString()) << s.name << ": " << didl.toStdString();

        const auto back = ORNXMediaItem::createWithMetadata(didl);
        EXPECT_EQ(back->objectID(), s.item->objectID()) << s.name;
        EXPECT_EQ(back->mediaType(), s.item->mediaType()) << s.name;
        EXPECT_EQ(back->appType(), s.item->appType()) << s.name;
        EXPECT_EQ(back->title(), QString(s.item->title().value()).remove(QChar(1)))
            << s.name;  // control characters dropped
        EXPECT_EQ(back->creator(),
                  s.item->creator() ? s.item->creator() : s.item->album().value_or(QString()));
        EXPECT_EQ(back->classType(), ORNXDidlObject::getUPnPClass(s.item->filename().value_or(QString())));
        if (s.renderer.unescapeURLInDidl || !uri.contains('&'))
            EXPECT_EQ(back->uri(), uri) << s.name;
        else  // the two extra escapes are what the renderer reads
            EXPECT_EQ(back->uri(), QString(uri).replace("&", "&amp;amp;")) << s.name;
        // The object's own text, written back by the reader, is well-formed too.
        EXPECT_EQ(xmllintErrors(back->didl().value_or(QString())), QString()) << s.name;
    }
}

TEST(ORNXDidlWriter, AudioCarriesArtistAlbumGenreAndAlbumArt)
{
    const Sample audio = samples()[2];
    const auto back =
        ORNXMediaItem::createWithMetadata(audio.item->getDidlForURI("http://h/s.mp3", audio.renderer));
    EXPECT_EQ(back->artist(), QStringLiteral("Artist"));
    EXPECT_EQ(back->album(), QStringLiteral("Album"));
    EXPECT_EQ(back->genre(), QStringLiteral("Jazz"));
    EXPECT_EQ(back->iconUri(), QStringLiteral("http://h/cover.jpg?s=1&t=2"));
    EXPECT_EQ(back->mainResource()->duration(), 215);
    EXPECT_TRUE(back->shareable());  // app type 8 travels as the ServiceType author
}

TEST(ORNXDidlWriter, FormatsDurationsAndEscapes)
{
    EXPECT_EQ(ORNXDidlWriter::formatDuration(0), "0:00:00.000");
    EXPECT_EQ(ORNXDidlWriter::formatDuration(3725), "1:02:05.000");
    EXPECT_EQ(ORNXDidlWriter::formatDuration(82800), "23:00:00.000");
    EXPECT_EQ(ORNXDidlWriter::escape("a&b<c>d\"e'f\x02g"), "a&amp;b&lt;c&gt;d&quot;e&apos;fg");
}

}  // namespace
