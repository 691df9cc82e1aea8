#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "platform/Mutex.h"
#include "platform/Paths.h"
#include "platform/PlatformLog.h"
#include "platform/SerialQueue.h"
#include "platform/Value.h"

namespace orv {

namespace {

// Changes that come in a burst (a dialog storing several keys) are written once, this long
// after the first of them; synchronize() and exit write at once.
constexpr int kWriteDelayMs = 100;
const QString kStandardFileName = QStringLiteral("orvantide.plist");

// The one thread that writes settings files in the background. Never destroyed, so that no
// caller races the queue's teardown; its thread ends with the application object, so that it
// does not still run (or only start) while the process exits. Writes still pending then are
// made by the exit's synchronize of every store.
SerialQueue& writerQueue()
{
    static SerialQueue* queue = [] {
        auto* made = new SerialQueue(QStringLiteral("OrvantideSettingsWriter"));
        made->endWithApplication();
        return made;
    }();
    return *queue;
}

// The value exactly as the settings file gives it back after a restart (integers as qint64,
// dates in whole seconds, string lists as lists); nullopt when it has no property-list form.
std::optional<QVariant> asStored(const QVariant& value, QString* error)
{
    const QByteArray xml = Plist::serialize(value, Plist::Format::Xml);
    if (xml.isEmpty()) {
        *error = QStringLiteral("no property-list form for a value of type %1")
                     .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid"));
        return std::nullopt;
    }
    return Plist::parse(xml, error);
}

}  // namespace

struct Settings::Impl {
    // Shared with the background writer, which may outlive the Settings object by a moment.
    struct Store {
        const QString path;
        mutable orv::Mutex mutex;
        QVariantMap values ORNX_GUARDED_BY(mutex);
        QVariantMap defaults ORNX_GUARDED_BY(mutex);
        uint64_t changeCount ORNX_GUARDED_BY(mutex) = 0;
        bool writeScheduled ORNX_GUARDED_BY(mutex) = false;

        orv::Mutex writeMutex;  // one write of the file at a time
        uint64_t writtenCount ORNX_GUARDED_BY(writeMutex) = 0;

        explicit Store(QString p) : path(std::move(p)) {}

        bool write()
        {
            QByteArray xml;
            uint64_t count = 0;
            {
                orv::MutexLock lock(mutex);
                // Serialized here, under the lock, so nothing of `values` is read outside it:
                // even a detached copy of the map shares its strings and lists with `values`,
                // and setValue/remove release or change those in place once they see them
                // unshared (Qt reads the share count without ordering).
                xml = Plist::serialize(values, Plist::Format::Xml);
                count = changeCount;
                writeScheduled = false;
            }
            orv::MutexLock writing(writeMutex);
            if (count <= writtenCount) return true;  // this state (or a later one) is on disk already
            QString error = xml.isEmpty() ? QStringLiteral("value has no property-list form") : QString();
            if (!error.isEmpty() || !Paths::ensureDir(QFileInfo(path).absolutePath()) ||
                !writeFileAtomically(path, xml, QFile::ReadOwner | QFile::WriteOwner, &error)) {
                platformLog(QStringLiteral("ERROR: cannot write settings %1: %2").arg(path, error));
                return false;
            }
            writtenCount = count;
            return true;
        }
    };
    std::shared_ptr<Store> store;
};

namespace {

// The shared stores by file path. Never destroyed: they are written at exit instead.
struct Registry {
    orv::Mutex mutex;
    std::map<QString, Settings*> stores ORNX_GUARDED_BY(mutex);
};

Registry& registry()
{
    static auto* shared = new Registry;
    return *shared;
}

void synchronizeAll()
{
    Registry& r = registry();
    orv::MutexLock lock(r.mutex);
    for (auto& [path, settings] : r.stores) settings->synchronize();
}

Settings& sharedAt(const QString& path)
{
    Registry& r = registry();
    orv::MutexLock lock(r.mutex);
    auto it = r.stores.find(path);
    if (it != r.stores.end()) return *it->second;
    if (r.stores.empty()) std::atexit(synchronizeAll);
    auto* settings = new Settings(path);
    r.stores.emplace(path, settings);
    return *settings;
}

}  // namespace

Settings& Settings::standard()
{
    return sharedAt(Paths::config() + QLatin1Char('/') + kStandardFileName);
}

Settings& Settings::suite(const QString& name)
{
    // The suite name becomes a file name: no folders, no hidden or empty names.
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.'))) safe.prepend(QLatin1Char('_'));
    return sharedAt(Paths::config() + QLatin1Char('/') + safe + QStringLiteral(".plist"));
}

Settings::Settings(const QString& filePath, QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->store = std::make_shared<Impl::Store>(filePath);
    QFile file(filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Not ours to read (or gone meanwhile): start empty, the next write replaces it.
        platformLog(
            QStringLiteral("ERROR: cannot read settings file %1: %2").arg(filePath, file.errorString()));
        return;
    }
    const QByteArray data = file.readAll();
    file.close();
    QString error;
    const auto loaded = Plist::parse(data, &error);
    if (loaded && loaded->typeId() == QMetaType::QVariantMap) {
        d->store->values = loaded->toMap();
        return;
    }
    // Keep the unreadable list for the user instead of overwriting it with the next change.
    const QString aside = filePath + QStringLiteral(".corrupt");
    QFile::remove(aside);
    QFile::rename(filePath, aside);
    platformLog(QStringLiteral("ERROR: settings file %1 is not a property-list dictionary (%2); moved to %3")
                    .arg(filePath, error.isEmpty() ? QStringLiteral("wrong root type") : error, aside));
}

Settings::~Settings()
{
    synchronize();
}

void Settings::registerDefaults(const QVariantMap& defaults)
{
    orv::MutexLock lock(d->store->mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        QString error;
        auto value = asStored(it.value(), &error);
        if (!value) {
            platformLog(QStringLiteral("ERROR: default for %1 refused: %2").arg(it.key(), error));
            continue;
        }
        d->store->defaults.insert(it.key(), *value);
    }
}

QVariant Settings::value(const QString& key) const
{
    orv::MutexLock lock(d->store->mutex);
    auto it = d->store->values.constFind(key);
    if (it != d->store->values.constEnd()) return *it;
    return d->store->defaults.value(key);
}

bool Settings::contains(const QString& key) const
{
    orv::MutexLock lock(d->store->mutex);
    return d->store->values.contains(key);
}

QString Settings::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    // Text and numbers read as text; containers, data and dates do not.
    switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return v.toString();
        default:
            return {};
    }
}

bool Settings::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        // As the platform's defaults read text: "YES"/"true"/a non-zero number are true.
        const QString text = v.toString().trimmed();
        return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 Settings::integerValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Double) return qint64(v.toDouble());
    if (v.typeId() == QMetaType::QString) return qint64(v.toString().trimmed().toDouble());
    return v.toLongLong();
}

double Settings::doubleValue(const QString& key) const
{
    return value(key).toDouble();
}

QVariantMap Settings::dictionaryValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QVariantList Settings::arrayValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QByteArray Settings::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray{};
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    QString error;
    const auto stored = asStored(value, &error);
    if (!stored) {
        platformLog(QStringLiteral("ERROR: setting %1 refused: %2").arg(key, error));
        return;
    }
    bool schedule = false;
    {
        orv::MutexLock lock(d->store->mutex);
        auto it = d->store->values.constFind(key);
        if (it != d->store->values.constEnd() && it->typeId() == stored->typeId() && *it == *stored) return;
        d->store->values.insert(key, *stored);
        ++d->store->changeCount;
        schedule = !d->store->writeScheduled;
        d->store->writeScheduled = true;
    }
    if (schedule) scheduleWrite();
    emit changed(key);
}

void Settings::remove(const QString& key)
{
    bool schedule = false;
    {
        orv::MutexLock lock(d->store->mutex);
        if (!d->store->values.remove(key)) return;
        ++d->store->changeCount;
        schedule = !d->store->writeScheduled;
        d->store->writeScheduled = true;
    }
    if (schedule) scheduleWrite();
    emit changed(key);
}

void Settings::scheduleWrite()
{
    std::weak_ptr<Impl::Store> weak = d->store;
    SerialQueue& queue = writerQueue();
    queue.async([weak, context = queue.context()]() {
        // A real timer, whatever clock is installed: the delay only groups writes.
        QTimer::singleShot(kWriteDelayMs, context, [weak]() {
            if (auto store = weak.lock()) store->write();
        });
    });
}

bool Settings::synchronize()
{
    return d->store->write();
}

QString Settings::filePath() const
{
    return d->store->path;
}

}  // namespace orv
