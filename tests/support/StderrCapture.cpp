#include "support/StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace testing_support {

StderrCapture::StderrCapture()
{
    saved_ = ::dup(STDERR_FILENO);
    const QByteArray file = path().toLocal8Bit();
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    open_ = saved_ >= 0 && fd >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    if (fd >= 0) ::close(fd);
}

QString StderrCapture::path() const
{
    return dir_.filePath(QStringLiteral("stderr"));
}

qint64 StderrCapture::restore()
{
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    return QFileInfo(path()).size();
}

QByteArray StderrCapture::text() const
{
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace testing_support
