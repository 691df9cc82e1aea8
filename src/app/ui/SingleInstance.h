// One running application per user session: the first instance listens on a local socket
// named after the user; a second start tells it to show its popover and exits.
#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    // True when another instance answered (it was asked to show itself); this one then exits.
    bool askRunningInstanceToShow();
    // Becomes the running instance; false (logged) when the socket cannot be made.
    bool listen();

signals:
    void showRequested();

private:
    // How long a second start waits for the running instance to answer.
    static constexpr int kConnectTimeoutMs = 1000;
    QString name_;
    QLocalServer* server_ = nullptr;
};
