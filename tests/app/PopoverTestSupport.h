// What the offscreen popover tests share: a short real video file to play, and file commands
// that a device takes at once.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <string>

#include "app/ui/PlayFileVC.h"
#include "support/ChildProcess.h"

namespace popover_test {

// Writes one second of H.264 and AAC to `path`; the error ffmpeg gave when it could not.
inline std::string makeMovie(const QString& path)
{
    const auto made = testing_support::ChildProcess::run(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
         "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
         path},
        {}, 120'000);
    return made.exitCode == 0 ? std::string() : "ffmpeg: " + made.err.toStdString();
}

// Play, pause, seek and stop, each taken by the device at once.
inline PlayFileVC::Commands acceptingCommands()
{
    PlayFileVC::Commands commands;
    commands.playMedia = [](const auto&, const auto&, const auto&, double) { return true; };
    commands.pauseMedia = [](const auto&) { return true; };
    commands.seekMedia = [](const auto&, double) { return true; };
    commands.stopMedia = [](const auto&) { return true; };
    return commands;
}

// A suite of tests that play the short video file (or copies of it in dir_), made once.
template <class Param>
class MovieSuite : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        ASSERT_EQ(makeMovie(dir_->filePath(QStringLiteral("movie.mp4"))), "");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static inline QTemporaryDir* dir_ = nullptr;
};

}  // namespace popover_test
