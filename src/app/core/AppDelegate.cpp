#include "app/core/AppDelegate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QVariantMap>
#include <cstdlib>
#include <mutex>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppEndpoints.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

namespace {
constexpr int kDefaultVideoStreamHeight = 1080;  // full HD until the engine picks the display's height
const char* const kFallbackApplicationName = "Orvantide";  // when Qt has no application name yet
const char* const kBundleIdentifier = "net.orvant.Orvantide";
// The file in a run's private folder that the run keeps locked while it lives.
const QString kRunLock = QStringLiteral("/.lock");
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

struct TemporaryFolder {
    std::once_flag made;
    QString path;
};
TemporaryFolder& temporaryFolder()
{
    static TemporaryFolder folder;
    return folder;
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}
}  // namespace

void AppDelegate::registerDefaults()
{
    QVariantMap defaults{
        {QStringLiteral("videoStreamHeight"), kDefaultVideoStreamHeight},
        {QStringLiteral("enableAudio"), false},
        {QStringLiteral("fillTvScreen"), false},
        {QStringLiteral("lastUsedMainWindowTab"), 0},
        {QStringLiteral("SuppressInstallNativePlayerRecommendation"), false},
        {QStringLiteral("AliasFireTV"), false},
        {QStringLiteral("deviceType"), QStringLiteral("MacOS")},
        {QStringLiteral("orientation"), QStringLiteral("landscape")},
    };
    for (const char* key :
         {AppEndpoints::kSupportPageURL, AppEndpoints::kFAQPageURL, AppEndpoints::kTutorialVideoURL,
          AppEndpoints::kBulletinURL, AppEndpoints::kAnalyticsURL, AppEndpoints::kAnalyticsTrackingID,
          AppEndpoints::kAttributionAddressLookupURL, AppEndpoints::kAttributionTrackURL,
          AppEndpoints::kAttributionAppID, AppEndpoints::kMirrorIOSQRCodeImage})
        defaults.insert(QString::fromLatin1(key), QString());
    orv::Settings::standard().registerDefaults(defaults);
}

QString AppDelegate::applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QString::fromLatin1(kFallbackApplicationName) : name;
}

QString AppDelegate::bundleIdentifier()
{
    return QString::fromLatin1(kBundleIdentifier);
}

QString AppDelegate::applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

QString AppDelegate::buildVersion()
{
    return QStringLiteral("1");
}

QString AppDelegate::applicationSupportDirectory()
{
    const QString appName = applicationName();
    QString base = orv::Paths::applicationSupport();
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/Library/Application Support");
    const QString path = base + QStringLiteral("/Orvantide/") + appName;

    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        ORNXLogClass(
            "AppDelegate",
            QStringLiteral("ERROR: the application support directory exists, but is not a directory:  %1")
                .arg(path));
        return QString();
    }
    if (!info.exists() && !QDir().mkpath(path)) {
        ORNXLogClass(
            "AppDelegate",
            QStringLiteral("ERROR: failed to create the application support directory:  %1").arg(path));
        return QString();
    }
    return path;
}

QString AppDelegate::temporaryDirectory()
{
    TemporaryFolder& folder = temporaryFolder();
    std::call_once(folder.made, [&folder] {
        QStringList bases;
        const QString cache = orv::Paths::cache();
        if (orv::Paths::ensureDir(cache, true)) {
            removeLeftoverTemporaryFolders(cache);
            bases << cache;
        }
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) bases << runtime;
        bases << QDir::tempPath();
        for (const QString& base : std::as_const(bases)) {
            // mkdtemp makes the folder with mode 0700 under a name nobody can guess or pre-create.
            QByteArray pattern =
                QFile::encodeName(base + QLatin1Char('/') + bundleIdentifier() + QStringLiteral(".XXXXXX"));
            if (!::mkdtemp(pattern.data())) {
                ORNXLogClass(
                    "AppDelegate",
                    QStringLiteral("ERROR: failed to create the private temporary folder in %1").arg(base));
                continue;
            }
            folder.path = QFile::decodeName(pattern);
            // Held until the process ends, however it ends: a later run removes a folder
            // whose lock nobody holds.
            const int lock = ::open(QFile::encodeName(folder.path + kRunLock).constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
                ORNXLogClass("AppDelegate", QStringLiteral("WARNING: cannot lock %1").arg(folder.path));
            return;
        }
    });
    return folder.path;
}

void AppDelegate::removeLeftoverTemporaryFolders(const QString& base)
{
    const QDir dir(base);
    const QStringList names = dir.entryList({bundleIdentifier() + QStringLiteral(".*")},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (path == temporaryFolder().path || QFileInfo(path).isSymLink()) continue;
        const int lock = ::open(QFile::encodeName(path + kRunLock).constData(), O_RDWR | O_CLOEXEC);
        if (lock < 0) {
            // A folder without a lock is being made right now, or is from a run that died
            // while making it: wait a day before calling it left over.
            if (QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < kSecondsPerDay)
                continue;
        } else {
            const bool ended = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
            ::close(lock);  // releases the probe's lock
            if (!ended) continue;
        }
        if (QDir(path).removeRecursively())
            ORNXLogClass("AppDelegate",
                         QStringLiteral("Removed the folder an earlier run left behind: %1").arg(path));
    }
}

void AppDelegate::removeTemporaryDirectory()
{
    const QString path = temporaryDirectory();
    if (!path.isEmpty()) QDir(path).removeRecursively();
}

QString AppDelegate::httpServerRootDirectory()
{
    const QString base = temporaryDirectory();
    if (base.isEmpty()) return QString();
    const QString path = base + QStringLiteral("/MediaFiles");
    return ensureDirectoryExistsAtPath(path) ? path : QString();
}

bool AppDelegate::ensureDirectoryExistsAtPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) return true;
    if (info.exists() || info.isSymLink()) QFile::remove(path);
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 && QFileInfo(path).isDir();
}

QString AppDelegate::osVersion()
{
    const QString product = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelVersion();
    if (product.isEmpty() && kernel.isEmpty()) return QString();
    return kernel.isEmpty() ? product : QStringLiteral("%1, kernel %2").arg(product, kernel);
}

std::vector<int> AppDelegate::osVersionNumbers()
{
    std::vector<int> numbers;
    for (const QString& part : QSysInfo::productVersion().split(QLatin1Char('.')))
        numbers.push_back(part.toInt());
    while (numbers.size() < 3) numbers.push_back(0);
    return numbers;
}

QString AppDelegate::systemProfileInfo()
{
    QString profile;
    profile += QStringLiteral("System: %1\n").arg(osVersion());
    profile += QStringLiteral("Architecture: %1\n").arg(QSysInfo::currentCpuArchitecture());
    const QString cpu = readFile(QStringLiteral("/proc/cpuinfo"));
    for (const QString& line : cpu.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("model name"))) {
            profile += QStringLiteral("Processor: %1\n").arg(line.section(QLatin1Char(':'), 1).trimmed());
            break;
        }
    profile += QStringLiteral("Processors: %1\n").arg(QThread::idealThreadCount());
    const QString memory = readFile(QStringLiteral("/proc/meminfo")).section(QLatin1Char('\n'), 0, 0);
    if (!memory.isEmpty()) profile += memory.simplified() + QLatin1Char('\n');
    profile += QStringLiteral("Session: %1\n")
                   .arg(qEnvironmentVariable("XDG_SESSION_TYPE", QStringLiteral("unknown")));
    return profile;
}
