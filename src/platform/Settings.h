// Typed, thread-safe user defaults with registered defaults and a change signal, stored as
// a property-list file (mode 0600) under the XDG config folder.
//
// Settings::standard() is the application's own domain ("orvantide.plist");
// Settings::suite(name) is a shared app-group suite ("<name>.plist").
#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace orv {

class Settings : public QObject {
    Q_OBJECT
public:
    static Settings& standard();
    static Settings& suite(const QString& name);
    // A store on an explicit file (tests).
    explicit Settings(const QString& filePath, QObject* parent = nullptr);
    ~Settings() override;

    void registerDefaults(const QVariantMap& defaults);
    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;  // stored (not only a default)
    QString stringValue(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QVariantMap dictionaryValue(const QString& key) const;
    QVariantList arrayValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);  // invalid QVariant removes
    void remove(const QString& key);
    // Writes pending changes now (changes are also written shortly after each set).
    bool synchronize();
    QString filePath() const;

signals:
    // Emitted on the thread that made the change, when a stored value changed or was removed.
    void changed(const QString& key);

private:
    void scheduleWrite();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace orv
