#include "FakeCastReceiver.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "support/RunLoop.h"
#include "support/TimeScale.h"

FakeCastReceiver::FakeCastReceiver()
{
    // 127.0.0.0/8 is all loopback: an address of our own keeps the fixed port 8008 free.
    auto* random = QRandomGenerator::global();
    host_ = QStringLiteral("127.%1.%2.%3")
                .arg(20 + random->bounded(200))
                .arg(1 + random->bounded(250))
                .arg(1 + (getpid() % 250));
}

FakeCastReceiver::~FakeCastReceiver()
{
    stopping_.store(true);
    if (qEnvironmentVariableIsSet("CAST_RECEIVER_TRACE")) {
        for (const auto& e : events())
            fprintf(stderr, "RECEIVER %s\n", QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
    }
    process_.closeInput();  // the receiver ends with its input
    process_.terminate(2000);
    if (reader_.joinable()) reader_.join();
}

bool FakeCastReceiver::start()
{
    dir_ = testing_support::makeTempDir();
    const QString key = dir_ + QStringLiteral("/key.pem");
    const QString cert = dir_ + QStringLiteral("/cert.pem");
    const auto made = testing_support::ChildProcess::run(
        QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                    cert, "-days", "1", "-subj", "/CN=cast"});
    if (!made.finished || made.exitCode != 0) {
        error_ = QStringLiteral("openssl failed: ") + QString::fromUtf8(made.err);
        return false;
    }
    const QString script = testing_support::sourceDir() + QStringLiteral("/tests/peers/cast-receiver.js");
    if (!process_.start(QStringLiteral("node"), {script, "--host", host_, "--cert", cert, "--key", key})) {
        error_ = QStringLiteral("node did not start");
        return false;
    }
    const auto line = process_.readLine(20000);
    const QJsonObject ready = line ? QJsonDocument::fromJson(*line).object() : QJsonObject();
    if (ready.value("event").toString() != QLatin1String("ready")) {
        error_ = QStringLiteral("no ready line from the fake receiver: ") +
                 QString::fromUtf8(line.value_or("(none)"));
        return false;
    }
    castPort_ = uint16_t(ready.value("castPort").toInt());
    reader_ = std::thread([this] { readEvents(); });
    return true;
}

void FakeCastReceiver::readEvents()
{
    while (!stopping_.load()) {
        const auto line = process_.readLine(100);
        if (!line) {
            if (!process_.isRunning()) return;
            continue;
        }
        const QJsonObject event = QJsonDocument::fromJson(*line).object();
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
}

std::vector<QJsonObject> FakeCastReceiver::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<QJsonObject> FakeCastReceiver::messages(const QString& type, const QString& nameSpace) const
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events()) {
        if (event.value("event").toString() != QLatin1String("message")) continue;
        if (!nameSpace.isEmpty() && event.value("ns").toString() != nameSpace) continue;
        if (event.value("data").toObject().value("type").toString() == type) found.push_back(event);
    }
    return found;
}

std::optional<QJsonObject> FakeCastReceiver::firstMessage(const QString& type, const QString& nameSpace) const
{
    const auto found = messages(type, nameSpace);
    if (found.empty()) return std::nullopt;
    return found.front();
}

int FakeCastReceiver::count(const QString& event) const
{
    int n = 0;
    for (const QJsonObject& e : events()) n += e.value("event").toString() == event ? 1 : 0;
    return n;
}

bool FakeCastReceiver::command(const QJsonObject& command)
{
    // A plain blocking request: the receiver is another process, so nothing here waits for us.
    QTcpSocket socket;
    socket.connectToHost(host_, 8008);
    if (!socket.waitForConnected(testing_support::scaledMs(5000))) return false;
    const QByteArray body = QJsonDocument(command).toJson(QJsonDocument::Compact);
    socket.write("POST /control HTTP/1.1\r\nHost: " + host_.toLatin1() + "\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (socket.waitForReadyRead(testing_support::scaledMs(5000))) answer += socket.readAll();
    return answer.endsWith("ok");
}
