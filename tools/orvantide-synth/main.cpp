// orvantide-synth: writes the synthetic source's MPEG transport stream (a moving test pattern
// with a frame counter and a 440 Hz tone, through the real encoders and packetiser).
//
//   orvantide-synth --seconds N --out FILE [--size WxH] [--fps F]
//
// To a file the stream is made faster than real time; with --out - it goes to standard
// output in real time (a live source for a player), --seconds 0 meaning until the reader
// goes away.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>

#include "capture/SyntheticSourceWriter.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvantide-synth"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a synthetic MPEG transport stream."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Length of the stream."), QStringLiteral("N"),
                      QStringLiteral("10")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Output file, - for standard output."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Picture size."), QStringLiteral("WxH"),
                      QStringLiteral("320x180")});
    parser.addOption({QStringLiteral("fps"), QStringLiteral("Frames per second."), QStringLiteral("F"),
                      QStringLiteral("30")});
    parser.process(app);

    bool secondsOk = false, fpsOk = false;
    const double seconds = parser.value(QStringLiteral("seconds")).toDouble(&secondsOk);
    const uint fps = parser.value(QStringLiteral("fps")).toUInt(&fpsOk);
    const auto size = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"))
                          .match(parser.value(QStringLiteral("size")));
    const QString outPath = parser.value(QStringLiteral("out"));
    if (!secondsOk || seconds < 0 || !fpsOk || !size.hasMatch() || outPath.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    SyntheticSource::Options options;
    options.width = size.captured(1).toInt();
    options.height = size.captured(2).toInt();
    options.framesPerSecond = fps;

    const bool toStdout = outPath == QLatin1String("-");
    std::FILE* out = toStdout ? stdout : std::fopen(QFile::encodeName(outPath).constData(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(outPath));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away ends the stream with a write error
    const SyntheticSourceWriter::Result result =
        SyntheticSourceWriter::writeStream(options, seconds, out, toStdout);
    if (!toStdout && std::fclose(out) != 0) return 1;
    if (!toStdout)
        std::fprintf(stderr, "orvantide-synth: %llu frames, %llu bytes\n",
                     static_cast<unsigned long long>(result.frames),
                     static_cast<unsigned long long>(result.bytes));
    // Real time without an end finishes when the reader goes away: that is success.
    return result.ok || (toStdout && seconds == 0) ? 0 : 1;
}
