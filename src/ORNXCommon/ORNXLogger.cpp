#include "ORNXCommon/ORNXLogger.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>
#include <cstdlib>
#include <cstring>

#include "ORNXCommon/ORNXLogText.h"
#include "platform/Check.h"
#include "platform/Completion.h"
#include "platform/Paths.h"

namespace {

constexpr uint32_t kSessionIdModulus = 99'999'999;  // ids have at most eight decimal digits
const char* const kCurrentLogName = "orvantide.log";
const char* const kLastLogName = "orvantide.log.1";
const char* const kOldLogName = "orvantide.log.2";
const char* const kOlderLogName = "NSLog.txt";  // the log file of older versions, in Documents

uint64_t currentThreadNumber()
{
    thread_local const uint64_t number = uint64_t(::gettid());
    return number;
}

// One write() per line, so lines of concurrent callers do not interleave.
void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing sensible to do when the log itself cannot be written
        data += n;
        left -= n;
    }
}

QString processInfoText()
{
    return QString::fromLocal8Bit(program_invocation_short_name) + QLatin1Char('[') +
           QString::number(::getpid());
}

QString filePath(const QString& directory, const char* name)
{
    return directory.isEmpty() ? QString() : directory + QLatin1Char('/') + QLatin1String(name);
}

}  // namespace

ORNXLogger& ORNXLogger::instance()
{
    static std::atomic<ORNXLogger*> published{nullptr};
    static orv::Mutex creationMutex;
    if (ORNXLogger* logger = published.load(std::memory_order_acquire)) return *logger;
    orv::MutexLock lock(creationMutex);
    if (ORNXLogger* logger = published.load(std::memory_order_acquire)) return *logger;
    // Published before the folders are looked up, so a message logged meanwhile (from this
    // thread or another) reaches this instance and is buffered instead of creating a second one.
    auto* logger = new ORNXLogger(Deferred{}, Options{});
    published.store(logger, std::memory_order_release);
    logger->setLocations(orv::Paths::library(), logPath());
    std::atexit(
        [] { ORNXLogger::instance().flush(); });  // entries logged just before exit still reach the file
    return *logger;
}

ORNXLogger::ORNXLogger(Options options) : ORNXLogger(Deferred{}, options)
{
    setLocations(options.logDirectory, options.documentsDirectory);
}

ORNXLogger::ORNXLogger(Deferred, Options options)
    : processInfo_(processInfoText()),
      now_(options.now ? options.now : [] { return QDateTime::currentDateTime(); }),
      sessionID_(generateRandomSessionId()),
      maxLogFileBytes_(options.maxLogFileBytes)
{
    thread_ = std::thread([this] { runQueue(); });
    // Thread names are limited to 15 characters; the label's start identifies the queue.
    pthread_setname_np(thread_.native_handle(), QByteArray(kQueueLabel).left(15).constData());
    writeAll(STDERR_FILENO,
             formatLine(QStringLiteral("session id ") + sessionID_, currentThreadNumber()).toUtf8());
}

ORNXLogger::~ORNXLogger()
{
    {
        orv::MutexLock lock(queueMutex_);
        stopping_ = true;
    }
    queueCondition_.notify_all();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void ORNXLogger::setLocations(const QString& logDirectory, const QString& documentsDirectory)
{
    locations_.set(Locations{logDirectory, documentsDirectory});
    if (logDirectory.isEmpty()) logOwn(QStringLiteral("Can't find Library directory!"));
}

QString ORNXLogger::entryFor(const QString& message, const QString& senderClass, const void* senderAddress)
{
    if (senderClass.isNull()) return message;
    return QLatin1Char('[') + senderClass + QStringLiteral(":0x") +
           QString::number(quintptr(senderAddress), 16) + QStringLiteral("] ") + message;
}

void ORNXLogger::logOwn(const QString& message)
{
    logEntry(entryFor(message, QStringLiteral("ORNXLogger"), this));
}

QString ORNXLogger::formatLine(const QString& entry, uint64_t threadNumber) const
{
    return now_().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + processInfo_ +
           QLatin1Char(':') + QString::number(threadNumber, 16) + QStringLiteral("] ") +
           ORNXLogLineText(entry) + QLatin1Char('\n');
}

void ORNXLogger::logEntry(const QString& entry, bool forceStderr)
{
    async([this, entry] { writeEntry(entry); });
    if (!redirected_.load() && (stderrLoggingEnabled_.load() || forceStderr))
        writeAll(STDERR_FILENO, formatLine(entry, currentThreadNumber()).toUtf8());
}

void ORNXLogger::systemLogEntry(const ORNXLogText& entry)
{
    writeAll(STDERR_FILENO, formatLine(entry.text(), currentThreadNumber()).toUtf8());
}

// --- The serial queue

void ORNXLogger::async(std::function<void()> job)
{
    {
        orv::MutexLock lock(queueMutex_);
        jobs_.push_back(std::move(job));
    }
    queueCondition_.notify_one();
}

void ORNXLogger::sync(const std::function<void()>& job)
{
    if (onQueue()) {
        job();
        return;
    }
    // The queue runs every job it was given, so the token goes once `job` has run.
    orv::Completion done;
    async([&job, token = done.token()] { job(); });
    done.wait();
}

void ORNXLogger::runQueue()
{
    for (;;) {
        std::function<void()> job;
        {
            orv::MutexLock lock(queueMutex_);
            while (!stopping_ && jobs_.empty()) queueCondition_.wait(lock.native());
            if (jobs_.empty()) return;  // stopping, and everything queued was handled
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void ORNXLogger::flush()
{
    sync([] {});
}

// --- Writer side (on the queue)

void ORNXLogger::bufferEntry(const QString& entry)
{
    if (unsavedEntries_.size() >= kMaxUnsavedEntries) {
        unsavedEntries_.pop_front();
        droppedEntries_.fetch_add(1);
    }
    unsavedEntries_.push_back(entry);
}

void ORNXLogger::writeEntry(const QString& entry)
{
    ORNX_DCHECK(onQueue());
    if (fd_ < 0) {
        bufferEntry(entry);
        return;
    }
    if (const uint64_t dropped = droppedEntries_.exchange(0)) {
        writeLogEntry(
            QStringLiteral("WARNING: %1 earlier log entries were dropped while no log file was open")
                .arg(dropped));
    }
    // A rotation on the way may find no new file and buffer entries again.
    const std::deque<QString> unsaved = std::exchange(unsavedEntries_, {});
    for (const QString& earlier : unsaved) writeLogEntry(earlier);
    writeLogEntry(entry);
}

void ORNXLogger::writeLogEntry(const QString& entry)
{
    ORNX_DCHECK(onQueue());
    const QByteArray line = formatLine(entry, currentThreadNumber()).toUtf8();
    // A line longer than the bound goes alone into a file of its own.
    if (rotatesBySize_ && maxLogFileBytes_ > 0 && fileBytes_ > 0 &&
        fileBytes_ + uint64_t(line.size()) > maxLogFileBytes_)
        rotateBySize();
    if (fd_ < 0) {
        bufferEntry(entry);
        return;
    }
    writeAll(fd_, line);
    fileBytes_ += uint64_t(line.size());
}

bool ORNXLogger::rotateFiles(const QString& directory)
{
    const QString current = filePath(directory, kCurrentLogName);
    const QString last = filePath(directory, kLastLogName);
    const QString old = filePath(directory, kOldLogName);
    QFile::remove(old);
    QFile::rename(last, old);
    return QFile::rename(current, last) || !QFile::exists(current);
}

void ORNXLogger::rotateBySize()
{
    ORNX_DCHECK(onQueue());
    const QString directory = logDirectory();
    const QString current = filePath(directory, kCurrentLogName);
    const uint64_t reached = fileBytes_;
    QString note;
    if (rotateFiles(directory)) {
        ::close(fd_);
        fd_ = ::open(QFile::encodeName(current).constData(),
                     O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            const int error = errno;
            rotatesBySize_ = false;
            fileBytes_ = 0;
            // Entries wait in the buffer (bounded) as before prepare().
            logOwn(QStringLiteral("Opening log failed: %1 (%2)")
                       .arg(QString::fromLocal8Bit(std::strerror(error)), current));
            return;
        }
        note = QStringLiteral("Log continues from %1 (it reached %2 bytes)")
                   .arg(QLatin1String(kLastLogName))
                   .arg(reached);
    } else {
        // The file cannot be moved aside: it starts again rather than outgrow its bound.
        if (::ftruncate(fd_, 0) != 0) {
            rotatesBySize_ = false;  // nothing bounds it now; say so once
            writeAll(fd_, formatLine(entryFor(QStringLiteral("WARNING: the log file can neither be rotated "
                                                             "nor emptied; it is no longer bounded"),
                                              QStringLiteral("ORNXLogger"), this),
                                     currentThreadNumber())
                              .toUtf8());
            return;
        }
        note = QStringLiteral("WARNING: the log file could not be moved to %1; emptied at %2 bytes")
                   .arg(QLatin1String(kLastLogName))
                   .arg(reached);
    }
    // Standard error sent into the log follows it into the new file.
    if (redirected_.load()) ::dup2(fd_, STDERR_FILENO);
    const QByteArray line =
        formatLine(entryFor(note, QStringLiteral("ORNXLogger"), this), currentThreadNumber()).toUtf8();
    writeAll(fd_, line);
    fileBytes_ = uint64_t(line.size());
}

// --- Files

QString ORNXLogger::logDirectory() const
{
    return locations_.get(&Locations::logDirectory);
}

QString ORNXLogger::currentLogPath() const
{
    return filePath(logDirectory(), kCurrentLogName);
}
QString ORNXLogger::lastLogPath() const
{
    return filePath(logDirectory(), kLastLogName);
}
QString ORNXLogger::oldLogPath() const
{
    return filePath(logDirectory(), kOldLogName);
}

QString ORNXLogger::logPath()
{
    return orv::Paths::documents();
}

void ORNXLogger::prepare()
{
    const Locations locations = locations_.snapshot();
    const QString documents = locations.documentsDirectory;
    const QString directory = locations.logDirectory;
    const QString current = filePath(directory, kCurrentLogName);
    if (directory.isEmpty() || !QDir().mkpath(directory)) {
        logOwn(QStringLiteral(
            "Orvantide: Couldn't create log directory! All debug messages will be sent to stderr!"));
    } else {
        // On the queue: a rotation by size may run there at the same time.
        sync([&] {
            // The log of older versions becomes the previous log, so the rotation below keeps
            // it as the oldest; when that place is taken it is dropped.
            const QString olderLog = filePath(documents, kOlderLogName);
            if (!olderLog.isEmpty() && !QFile::rename(olderLog, filePath(directory, kLastLogName)))
                QFile::remove(olderLog);
            rotateFiles(directory);
            rotatesBySize_ = false;  // the open file is the previous log now, until the new one opens
        });
        QSaveFile empty(current);
        if (!empty.open(QIODevice::WriteOnly) || !empty.commit())
            logOwn(
                QStringLiteral("Couldn't create log file %1").arg(QUrl::fromLocalFile(current).toString()));
    }
    openLogFileWithURL(current);
}

bool ORNXLogger::openLogFileWithURL(const QString& path)
{
    closeLogFile();
    const int fd =
        path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        const int error = path.isEmpty() ? ENOENT : errno;
        logOwn(QStringLiteral("Opening log failed: %1 (%2)")
                   .arg(QString::fromLocal8Bit(std::strerror(error)), path));
        return false;
    }
    struct stat info {};
    const uint64_t size = ::fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
    const bool own = path == currentLogPath();
    sync([this, fd, size, own] {
        fd_ = fd;
        fileBytes_ = size;
        rotatesBySize_ = own;
    });
    return true;
}

void ORNXLogger::closeLogFile()
{
    sync([this] {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    });
}

bool ORNXLogger::redirectNSLog()
{
    prepare();
    bool redirected = false;
    sync([this, &redirected] { redirected = fd_ >= 0 && ::dup2(fd_, STDERR_FILENO) >= 0; });
    if (!redirected) {
        logOwn(QStringLiteral("Couldn't redirect stderr"));
        return false;
    }
    redirected_.store(true);
    return true;
}

QString ORNXLogger::generateRandomSessionId()
{
    return QString::number(QRandomGenerator::global()->generate() % kSessionIdModulus);
}
