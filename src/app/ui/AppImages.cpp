#include "app/ui/AppImages.h"

#include <QFile>
#include <QHash>
#include <QPixmap>

namespace {
// A size every image must render at to count as readable.
constexpr int kProbeSize = 16;
}  // namespace

// The resources live in a static library: they are registered on first use (outside any
// namespace, as the registration macro requires).
static void initResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(AppImages);
        return true;
    }();
    (void)once;
}

QIcon AppImages::resource(const QString& name)
{
    initResources();
    const QString path = QStringLiteral(":/images/%1.svg").arg(name);
    if (name.isEmpty() || !QFile::exists(path)) return {};
    QIcon icon(path);
    if (icon.pixmap(kProbeSize).isNull()) return {};
    return icon;
}

QIcon AppImages::named(const QString& name)
{
    QIcon icon = resource(name);
    if (icon.isNull()) icon = QIcon::fromTheme(themeNameFor(name));
    return icon;
}

QIcon AppImages::themed(const QString& themeName, const QString& name)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    return icon.isNull() ? resource(name) : icon;
}

QString AppImages::themeNameFor(const QString& name)
{
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("tv"), QStringLiteral("video-display")},
        {QStringLiteral("Cast"), QStringLiteral("network-wireless")},
        {QStringLiteral("Android"), QStringLiteral("phone")},
        {QStringLiteral("baseline_receiver"), QStringLiteral("video-x-generic")},
    };
    return themeNames.value(name);
}
