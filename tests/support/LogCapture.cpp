#include "support/LogCapture.h"

#include <QFile>

#include "ORNXCommon/ORNXLogger.h"

namespace testing_support {

LogCapture::LogCapture() : path_(dir_.filePath(QStringLiteral("captured.log")))
{
    ORNXLogger& logger = ORNXLogger::instance();
    open_ = dir_.isValid() && QFile(path_).open(QIODevice::WriteOnly) && logger.openLogFileWithURL(path_);
    if (!open_) return;
    // The first entry written to the file brings along whatever the logger held; the capture
    // begins after it.
    logger.logEntry(QStringLiteral("Log capture begins"));
    logger.flush();
    start_ = QFile(path_).size();
}

LogCapture::~LogCapture()
{
    if (open_) ORNXLogger::instance().closeLogFile();
}

QByteArray LogCapture::text() const
{
    ORNXLogger::instance().flush();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(start_)) return QByteArray();
    return file.readAll();
}

}  // namespace testing_support
