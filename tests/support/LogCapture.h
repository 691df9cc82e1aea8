// Sends the process log to a file of the test's own while it lives and reads back what was
// logged. The logger writes one file at a time, so one capture at a time.
//
// A capture starts clean: entries that the logger still holds from before (it keeps what is
// logged while no file is open, earlier tests' included, and writes it in front of the next
// entry) land in the file ahead of the capture's own opening line and are not part of text().
#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();  // the logger closes the file
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool isOpen() const { return open_; }
    // Everything logged since the capture began (the logger is flushed first).
    QByteArray text() const;

private:
    QTemporaryDir dir_;
    QString path_;
    bool open_ = false;
    qint64 start_ = 0;  // where the capture's own entries begin in the file
};

}  // namespace testing_support
