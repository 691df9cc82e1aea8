// Sends standard error (descriptor 2) to a file of the test's own while it lives.
#pragma once
#include <QByteArray>
#include <QTemporaryDir>

namespace testing_support {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool isOpen() const { return open_; }
    // Ends the capture; the bytes written meanwhile.
    qint64 restore();
    // The bytes written so far.
    QByteArray text() const;

private:
    QString path() const;

    QTemporaryDir dir_;
    int saved_ = -1;
    bool open_ = false;
};

}  // namespace testing_support
