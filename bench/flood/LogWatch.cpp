#include "LogWatch.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace bench {

namespace {

// Often enough that no file is written, moved on twice and deleted between two looks: at
// 10 MB a file, that takes more than 20 MB in 50 ms.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
const std::string kCurrentLog = "orvantide.log";

struct Seen {
    std::string name;
    long long bytes = 0;
};

}  // namespace

int logWatch(const QString& home, const QString& stopFile)
{
    namespace fs = std::filesystem;
    std::map<ino_t, Seen> files;
    long long finished = 0;  // files whose inode was reused for a newer one
    long long count = 0;
    const std::string stop = stopFile.toStdString();
    for (bool last = false; !last;) {
        last = fs::exists(stop);  // one more look after the stop appeared
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(home.toStdString(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(kCurrentLog, 0) != 0) continue;
            struct stat status {};
            if (::stat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            auto [entry, added] = files.try_emplace(status.st_ino, Seen{name, 0});
            if (added) {
                ++count;
            } else if (name == kCurrentLog && entry->second.name != kCurrentLog) {
                // Only a new file becomes the current log: this inode held an older one.
                finished += entry->second.bytes;
                entry->second.bytes = 0;
                ++count;
            }
            entry->second.name = name;
            entry->second.bytes = std::max<long long>(entry->second.bytes, status.st_size);
        }
        if (!last) std::this_thread::sleep_for(kPollInterval);
    }
    long long total = finished;
    for (const auto& [inode, seen] : files) total += seen.bytes;
    std::printf("logfile bytes=%lld files=%lld\n", total, count);
    return 0;
}

}  // namespace bench
