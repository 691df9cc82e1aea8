#include "platform/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "platform/Guarded.h"
#include "platform/PlatformLog.h"

namespace orv {

namespace {

// The folder name of the application under the XDG data and config roots.
const QString kAppFolder = QStringLiteral("Orvantide");
// The bundle's folder under an installation's share/ folder.
const QString kShareFolder = QStringLiteral("orvantide");

QString home()
{
    return QString::fromLocal8Bit(qgetenv("ORVANTIDE_HOME"));
}

QString dataRoot()
{
    const QString h = home();
    if (!h.isEmpty()) return h + QStringLiteral("/.local/share");
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configRoot()
{
    const QString h = home();
    if (!h.isEmpty()) return h + QStringLiteral("/.config");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString cacheRoot()
{
    const QString h = home();
    if (!h.isEmpty()) return h + QStringLiteral("/.cache");
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// A folder we may keep private files in: a real folder (not a link), ours, closed to others.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

namespace Paths {

QString library()
{
    return dataRoot() + QLatin1Char('/') + kAppFolder;
}

QString applicationSupport()
{
    return dataRoot();
}

QString documents()
{
    const QString h = home();
    if (!h.isEmpty()) return h + QStringLiteral("/Documents");
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString config()
{
    return configRoot() + QLatin1Char('/') + kAppFolder;
}

QString cache()
{
    return cacheRoot() + QLatin1Char('/') + kAppFolder;
}

QString bundle()
{
    // An installation: <prefix>/bin/<program> beside <prefix>/share/orvantide.
    if (QCoreApplication::instance()) {
        const QString installed =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + kShareFolder;
        if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
    }
#ifdef ORVANTIDE_SOURCE_DIR
    // Run from the build tree: the source tree's resources.
    const QString resources = QStringLiteral(ORVANTIDE_SOURCE_DIR "/resources");
    if (QFileInfo(resources).isDir()) return resources;
#endif
    const QString located = QStandardPaths::locate(QStandardPaths::GenericDataLocation, kShareFolder,
                                                   QStandardPaths::LocateDirectory);
    if (!located.isEmpty()) return located;
    return QStringLiteral("/usr/share/") + kShareFolder;
}

QString privateTemp()
{
    QString candidate;
    const QString h = home();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!h.isEmpty())
        candidate = h + QStringLiteral("/tmp");
    else if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        candidate = QString::fromLocal8Bit(runtime) + QStringLiteral("/orvantide");
    else
        candidate = QStringLiteral("/tmp/orvantide-%1").arg(::geteuid());

    const QByteArray path = QFile::encodeName(candidate);
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(path)) return candidate;
    } else if (errno == ENOENT && ensureDir(QFileInfo(candidate).absolutePath()) &&
               ::mkdir(path.constData(), 0700) == 0 && isPrivateFolder(path)) {
        return candidate;
    }

    // The usual place is taken by someone else, open to others, or not creatable: use a
    // fresh folder of our own for the rest of the run.
    static orv::Guarded<QString> fallback;
    return fallback.with([&](QString& folder) -> QString {
        if (!folder.isEmpty() && isPrivateFolder(QFile::encodeName(folder))) return folder;
        platformLog(QStringLiteral("WARNING: %1 is not a private folder of this user; using a fresh one")
                        .arg(candidate));
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/orvantide-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            platformLog(QStringLiteral("ERROR: cannot create a private temporary folder: %1")
                            .arg(QString::fromLocal8Bit(strerror(errno))));
            return {};
        }
        folder = QFile::decodeName(pattern);
        return folder;
    });
}

bool ensureDir(const QString& path, bool privateMode)
{
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) return false;
    if (!info.exists() && !QDir().mkpath(path)) {
        platformLog(QStringLiteral("ERROR: cannot create folder %1").arg(path));
        return false;
    }
    if (privateMode) {
        const QByteArray native = QFile::encodeName(path);
        if (::chmod(native.constData(), 0700) != 0 || !isPrivateFolder(native)) {
            platformLog(QStringLiteral("ERROR: %1 cannot be made private").arg(path));
            return false;
        }
    }
    return true;
}

}  // namespace Paths

}  // namespace orv
