#include "support/LogCapture.h"

#include <QFile>

#include "ORNXCommon/ORNXLogger.h"

namespace testing_support {

LogCapture::LogCapture() : path_(dir_.filePath(QStringLiteral("captured.log")))
{
    open_ = dir_.isValid() && QFile(path_).open(QIODevice::WriteOnly) &&
            ORNXLogger::instance().openLogFileWithURL(path_);
}

LogCapture::~LogCapture()
{
    if (open_) ORNXLogger::instance().closeLogFile();
}

QByteArray LogCapture::text() const
{
    ORNXLogger::instance().flush();
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace testing_support
