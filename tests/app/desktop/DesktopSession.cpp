#include "DesktopSession.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "BareXWindow.h"
#include "support/TimeScale.h"

namespace {
// Displays tried for Xvfb; other tests and helpers may hold some of them.
constexpr int kFirstDisplay = 90;
constexpr int kLastDisplay = 250;
// Xvfb creates its socket within a second; beside parallel builds it took more than 10 s (at
// a load of 46): it gets a minute, as the shell tests' servers do.
constexpr int kStartTimeoutMs = 60000;
constexpr int kPollMs = 50;
// openbox took up to 7 s to manage windows at a load of 20 on 8 cores.
constexpr int kWindowManagerTimeoutMs = 30000;

// True when display n's lock file names `pid`: two tests may start Xvfb on one free display at
// once, and the socket then belongs to the one whose server won the lock.
bool lockHeldBy(int n, pid_t pid)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
    if (!lock.open(QIODevice::ReadOnly)) return false;
    return lock.readAll().trimmed().toLongLong() == pid;
}

bool displayInUse(int n)
{
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n));
}
}  // namespace

DesktopSession::DesktopSession()
{
    for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            error_ = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
            return;
        }
    if (!startXvfb()) return;
    qputenv("DISPLAY", display_.toLocal8Bit());
    children_.push_back(startQuiet(QStringLiteral("exec openbox")));
    waitForWindowManager();
    // A tray at the top right, as most desktops have it.
    children_.push_back(
        startQuiet(QStringLiteral("exec trayer --edge top --align right --widthtype request --height 32 "
                                  "--SetDockType true --expand true")));
}

DesktopSession::~DesktopSession()
{
    while (!children_.empty()) children_.pop_back();  // newest first; each is terminated and reaped
}

std::unique_ptr<testing_support::ChildProcess> DesktopSession::startQuiet(const QString& command)
{
    auto child = std::make_unique<testing_support::ChildProcess>();
    child->start(QStringLiteral("sh"), {QStringLiteral("-c"), command + QStringLiteral(" >/dev/null 2>&1")});
    return child;
}

bool DesktopSession::startXvfb()
{
    for (int n = kFirstDisplay; n <= kLastDisplay; ++n) {
        if (displayInUse(n)) continue;
        auto server = startQuiet(QStringLiteral("exec Xvfb :%1 -screen 0 1280x800x24 -nolisten tcp").arg(n));
        for (int waited = 0; waited < testing_support::scaledMs(kStartTimeoutMs) && server->isRunning();
             waited += kPollMs) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                lockHeldBy(n, server->pid())) {
                display_ = QStringLiteral(":%1").arg(n);
                children_.push_back(std::move(server));
                return true;
            }
            QThread::msleep(kPollMs);
        }
        // Another Xvfb took this display at the same moment: try the next one.
    }
    error_ = QStringLiteral("no free display for Xvfb");
    return false;
}

void DesktopSession::waitForWindowManager() const
{
    // A window manager names its check window on the root window early in its start, but
    // manages windows only once it has loaded its theme and fonts, which takes seconds on a
    // loaded machine; until then the windows a test opens are nobody's. A probe window shows
    // when it has got there: it manages windows that were mapped before it started, too.
    const BareXWindow probe(display_, QStringLiteral("Probe"), QStringLiteral("desktop-probe"),
                            QStringLiteral("DesktopProbe"), 10, 10);
    for (int waited = 0; probe.ok() && waited < testing_support::scaledMs(kWindowManagerTimeoutMs);
         waited += kPollMs) {
        if (probe.isManaged()) return;
        QThread::msleep(kPollMs);
    }
}

void DesktopSession::screenshot(const QString& path) const
{
    if (!ok()) return;
    testing_support::ChildProcess::run(
        QStringLiteral("import"),
        {QStringLiteral("-display"), display_, QStringLiteral("-window"), QStringLiteral("root"), path});
}
