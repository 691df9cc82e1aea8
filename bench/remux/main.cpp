// bench_remux: the file screen's remux of one file for a Cast device, whose AC-3 sound is
// dropped and replaced by the silent AAC track (the road with the most work per packet).
// Reports wall and CPU seconds (user + system of this process) of each run.
//
//   bench_remux --input in.mkv --output out.mp4 [--runs N]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "ProcessCpu.h"
#include "app/core/CodecSupportRules.h"
#include "app/core/MediaConverter.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("input"), QStringLiteral("source file"), QStringLiteral("path")});
    parser.addOption({QStringLiteral("output"), QStringLiteral("MP4 copy"), QStringLiteral("path")});
    parser.addOption(
        {QStringLiteral("runs"), QStringLiteral("remuxes"), QStringLiteral("n"), QStringLiteral("1")});
    parser.process(app);
    const QString input = parser.value(QStringLiteral("input"));
    const QString output = parser.value(QStringLiteral("output"));
    MediaConverter converter([](int32_t codec, float fps, int32_t height) {
        CodecSupportRules::Query query;
        query.codec = codec;
        query.fps = fps;
        query.height = height;
        query.alias = QStringLiteral("CAST");
        return CodecSupportRules::supports(query);
    });
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    for (int run = 0; run < runs; ++run) {
        QFile::remove(output);
        QElapsedTimer wall;
        wall.start();
        const double cpuBefore = bench::processCpuSeconds();
        if (!converter.remuxFileAtPath(input, output)) {
            std::fprintf(stderr, "remux failed\n");
            return 1;
        }
        std::printf("remux  : wall %.3f s, CPU %.3f s\n", wall.elapsed() / 1000.0,
                    bench::processCpuSeconds() - cpuBefore);
    }
    return 0;
}
