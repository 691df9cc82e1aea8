// A private desktop for tests: Xvfb on a free display, openbox as window manager and trayer
// as the tray (an XEmbed host). Started by the constructor, stopped by the destructor.
#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "support/ChildProcess.h"

class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString display() const { return display_; }
    // Saves the whole screen as a PNG (for a failed test's output).
    void screenshot(const QString& path) const;

private:
    bool startXvfb();
    void waitForWindowManager() const;
    std::unique_ptr<testing_support::ChildProcess> startQuiet(const QString& command);

    QString error_;
    QString display_;
    std::vector<std::unique_ptr<testing_support::ChildProcess>> children_;
};
