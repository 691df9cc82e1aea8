// The source addresses of the simulated hosts of one flooding process: bench/flood/run puts
// them on the flooding host's interface and lists them in D/sources, one a line; every socket
// of simulated host i is bound to the i-th.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <QFile>
#include <QString>
#include <vector>

namespace bench {

inline std::vector<in_addr> readSources(const QString& dir)
{
    std::vector<in_addr> sources;
    QFile file(dir + QStringLiteral("/sources"));
    if (!file.open(QIODevice::ReadOnly)) return sources;
    for (const QByteArray& line : file.readAll().split('\n')) {
        in_addr address{};
        if (::inet_pton(AF_INET, line.trimmed().constData(), &address) == 1) sources.push_back(address);
    }
    return sources;
}

inline sockaddr_in socketAddress(in_addr address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    result.sin_port = htons(port);
    return result;
}

// 300 hosts with a few connections each pass the usual limit of 1,024 open files.
inline void raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace bench
