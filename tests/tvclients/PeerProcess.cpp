#include "PeerProcess.h"

#include <unistd.h>

#include <QJsonDocument>

#include "support/RunLoop.h"

namespace tvclients_test {

QString loopbackHost(int n)
{
    // 24 bits of the process id (ids stay below 2^22) and two bits for n: unique among the
    // test processes that run at the same time.
    const uint32_t pid = uint32_t(::getpid()) & 0x3fffff;
    const uint32_t bits = (uint32_t(n & 3) << 22) | pid;
    return QStringLiteral("127.%1.%2.%3").arg((bits >> 16) & 0xff).arg((bits >> 8) & 0xff).arg(bits & 0xff);
}

bool PeerProcess::start(const QString& script, const QStringList& args)
{
    const QString path = testing_support::sourceDir() + QStringLiteral("/tests/peers/") + script;
    const bool python = script.endsWith(QLatin1String(".py"));
    return process_.start(python ? QStringLiteral("/usr/bin/python3") : QStringLiteral("node"),
                          QStringList{path} + args);
}

void PeerProcess::poll()
{
    while (auto line = process_.readLine(0)) {
        lines_.push_back(*line);
        taken_.push_back(false);
    }
}

std::optional<QByteArray> PeerProcess::waitForLine(const std::function<bool(const QByteArray&)>& match,
                                                   int timeoutMs)
{
    std::optional<QByteArray> found;
    testing_support::runUntil(
        [&] {
            poll();
            for (size_t i = 0; i < lines_.size(); ++i)
                if (!taken_[i] && match(lines_[i])) {
                    taken_[i] = true;
                    found = lines_[i];
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<QJsonObject> PeerProcess::event(const QByteArray& line, const QString& name)
{
    const auto document = QJsonDocument::fromJson(line);
    if (!document.isObject() || document.object().value(QLatin1String("event")).toString() != name)
        return std::nullopt;
    return document.object();
}

std::optional<QJsonObject> PeerProcess::waitForEvent(const QString& name,
                                                     const std::function<bool(const QJsonObject&)>& match,
                                                     int timeoutMs)
{
    const auto line = waitForLine(
        [&](const QByteArray& line) {
            const auto e = event(line, name);
            return e && (!match || match(*e));
        },
        timeoutMs);
    if (!line) return std::nullopt;
    return event(*line, name);
}

int PeerProcess::count(const std::function<bool(const QByteArray&)>& match)
{
    poll();
    int n = 0;
    for (const auto& line : lines_) n += match(line) ? 1 : 0;
    return n;
}

int PeerProcess::countEvents(const QString& name, const std::function<bool(const QJsonObject&)>& match)
{
    return count([&](const QByteArray& line) {
        const auto e = event(line, name);
        return e && (!match || match(*e));
    });
}

bool PeerProcess::command(const QJsonObject& command)
{
    if (!process_.writeInput(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n')) return false;
    const QString cmd = command.value(QLatin1String("cmd")).toString();
    return waitForEvent(QStringLiteral("done"),
                        [&](const QJsonObject& e) { return e.value(QLatin1String("cmd")).toString() == cmd; })
        .has_value();
}

}  // namespace tvclients_test
