// The logger behind ORNXLog: turns each message into a line of the current log file,
// written in order on the logger's own serial queue, and echoes it to standard error on the
// caller's thread. Entries logged before a log file is open wait in a buffer and are written
// in front of the first later entry (with that entry's time and thread).
//
// Files, in logDirectory(): "orvantide.log" (this start), "orvantide.log.1" (the start
// before), "orvantide.log.2" (the one before that); prepare() rotates them once per call. Within
// a start the current file is bounded too: a line that would take it past maxLogFileBytes
// rotates the files the same way first, on the queue, and the new current file begins with a
// line saying it continues the one before. So the folder holds at most three files of about
// maxLogFileBytes each (one line more at most), whatever is logged.
//
// Line: "yyyy-MM-dd HH:mm:ss.SSS <process>[<pid>:<thread number, lower-case hex>] <entry>".
// Every line written, to the file and to standard error, is made here: the entry's control
// characters are written as escapes and each later line of an entry of several lines begins
// with ORNXLogText::kContinuationMark (ORNXLogLineText), so only entries begin with a date.
//
// The system uses the one instance(); tests build private loggers on their own folders.
#pragma once
#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

#include "ORNXCommon/ORNXLogText.h"
#include "platform/Guarded.h"
#include "platform/Mutex.h"

class ORNXLogger {
public:
    // The current file is rotated when a line would take it past this size. A busy session
    // logs a few megabytes an hour (a television's requests and the proxy's statistics), so
    // three files keep several hours of it for a report, while the folder stays within
    // 30 MB whatever the network sends.
    static constexpr uint64_t kMaxLogFileBytes = 10 * 1024 * 1024;

    struct Options {
        QString logDirectory;            // the "Orvantide" folder of the Library folder; empty: none
        QString documentsDirectory;      // where the log of older versions ("NSLog.txt") may lie
        std::function<QDateTime()> now;  // time of writing; the local system time when empty
        uint64_t maxLogFileBytes = kMaxLogFileBytes;  // the bound of the current file (0: none)
    };

    // The logger of the process, created on first use, never destroyed. A message logged
    // while it is being created reaches this same instance (and is buffered).
    static ORNXLogger& instance();

    explicit ORNXLogger(Options options);
    // Writes what is queued, closes the file and ends the queue (private loggers only).
    ~ORNXLogger();
    ORNXLogger(const ORNXLogger&) = delete;
    ORNXLogger& operator=(const ORNXLogger&) = delete;

    // "[<class>:<address>] <message>" with a sender, the message alone without one.
    static QString entryFor(const QString& message, const QString& senderClass, const void* senderAddress);
    // Hands the entry to the writer and echoes it to standard error (unless redirected).
    void logEntry(const QString& entry, bool forceStderr = false);
    // Writes the entry's line to standard error only (the system log), also when the echo is
    // off or standard error is redirected into the log file. The entry is escaped as ORNXLog's
    // messages are, line breaks included.
    void systemLogEntry(const ORNXLogText& entry);

    // Creates the folder, rotates the files and opens a new, empty current log file.
    void prepare();
    // Closes any open file and opens `path` for appending; false (logged) when it cannot.
    bool openLogFileWithURL(const QString& path);
    void closeLogFile();
    // Prepares the files and sends standard error (descriptor 2) into the current log file;
    // from then on entries are no longer echoed. The flag is ignored.
    bool redirectNSLog();
    bool redirectNSLog(bool ignored) { return redirectNSLog(); }
    bool isNSLogRedirected() const { return redirected_.load(); }

    // The diagnostic report of the log files, compressed and uploaded by ORNXLogUploader;
    // the completion learns whether it was sent.
    void sendLogFile(const QString& description, const QString& email,
                     std::function<void(bool sent)> completion);
    void sendLogFile(const QString& description, std::function<void(bool sent)> completion);
    void sendLogFile();

    // A random decimal id below 99,999,999, drawn once per logger for the remote event log.
    static QString generateRandomSessionId();
    QString sessionID() const { return sessionID_; }
    // The user's Documents folder (where the older "NSLog.txt" was kept).
    static QString logPath();

    bool stderrLoggingEnabled() const { return stderrLoggingEnabled_.load(); }
    void setStderrLoggingEnabled(bool enabled) { stderrLoggingEnabled_.store(enabled); }

    QString logDirectory() const;
    QString currentLogPath() const;
    QString lastLogPath() const;
    QString oldLogPath() const;

    // Waits until every entry handed over so far has been written or buffered.
    void flush();
    // Entries dropped from the full buffer while no file was open.
    uint64_t droppedEntryCount() const { return droppedEntries_.load(); }

    // While no file is open the buffer keeps the newest entries up to this count: a logger
    // that can never open its file must not grow without bound (one entry is ~100 bytes, so
    // this keeps about a megabyte, far more than a normal start logs before prepare()).
    static constexpr size_t kMaxUnsavedEntries = 10'000;
    static constexpr const char* kQueueLabel = "OrvantideLoggerSerialQueue";

private:
    struct Deferred {};
    ORNXLogger(Deferred, Options options);
    void setLocations(const QString& logDirectory, const QString& documentsDirectory);
    void logOwn(const QString& message);  // the logger's own messages, with itself as sender
    QString formatLine(const QString& entry, uint64_t threadNumber) const;
    // The serial queue.
    void async(std::function<void()> job);
    void sync(const std::function<void()>& job);
    void runQueue();
    bool onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Writer side, on the queue only.
    void writeEntry(const QString& entry);
    void bufferEntry(const QString& entry);  // while no file is open
    void writeLogEntry(const QString& entry);
    // Moves the current file to "orvantide.log.1" (and that one to ".2") and opens a new one.
    void rotateBySize();
    // The three moves of a rotation; false when the current file could not be moved.
    bool rotateFiles(const QString& directory);

    const QString processInfo_;
    const std::function<QDateTime()> now_;
    const QString sessionID_;
    std::atomic<bool> stderrLoggingEnabled_{true};
    std::atomic<bool> redirected_{false};
    std::atomic<uint64_t> droppedEntries_{0};

    // Set once, but the shared logger learns them after it was published (any thread reads).
    struct Locations {
        QString logDirectory;
        QString documentsDirectory;
    };
    orv::Guarded<Locations> locations_;

    // Queue.
    orv::Mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::deque<std::function<void()>> jobs_ ORNX_GUARDED_BY(queueMutex_);
    bool stopping_ ORNX_GUARDED_BY(queueMutex_) = false;
    std::thread thread_;

    // The bound of the current file; 0: none.
    const uint64_t maxLogFileBytes_;

    // Writer state: touched only by jobs on the queue.
    int fd_ = -1;
    uint64_t fileBytes_ = 0;      // the open file's size
    bool rotatesBySize_ = false;  // the open file is currentLogPath()
    std::deque<QString> unsavedEntries_;
};
