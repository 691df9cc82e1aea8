#include "app/ui/BulletinController.h"

#include <QDateTime>
#include <QLocale>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppDelegate.h"
#include "app/core/AppEndpoints.h"
#include "app/core/BulletinChooser.h"
#include "app/core/ServiceRequest.h"
#include "app/ui/BulletinView.h"
#include "app/ui/MainViewController.h"
#include "platform/Settings.h"

namespace {
const QString kLastShownKey = QStringLiteral("lastShownBulletinDate");
const QString kAlreadyShownKey = QStringLiteral("alreadyShownBulletins");

// Each caller keeps its own log budget.
void log(const QString& text, ORNXLogSite site = ORNXLogSite::current())
{
    ORNXLogClass("BulletinVC", text, false, site);
}
}  // namespace

BulletinController::BulletinController(MainViewController& main, QObject* parent)
    : QObject(parent), main_(main)
{
}

void BulletinController::showBulletinIfRequired()
{
    const QUrl list = ServiceRequest::endpoint(AppEndpoints::kBulletinURL);
    if (list.isEmpty() || loading_) return;  // no bulletin service configured
    orv::Settings& settings = orv::Settings::standard();
    const QVariant last = settings.value(kLastShownKey);
    const QDateTime now = QDateTime::currentDateTime();
    if (!BulletinChooser::isDue(last.isValid() ? std::optional<QDateTime>(last.toDateTime()) : std::nullopt,
                                now))
        return;
    loading_ = true;
    QPointer<BulletinController> self(this);
    ServiceRequest::start(
        BulletinChooser::downloadURL(list, now), "GET", {}, {}, [self](const ORNXFetchResult& result) {
            if (!self) return;
            self->loading_ = false;
            if (result.error) {
                log(QStringLiteral("ERROR: Failed to download the bulletin file with error: %1")
                        .arg(result.error->localizedDescription));
                return;
            }
            BulletinChooser::Context context;
            context.bundleIdentifier = AppDelegate::bundleIdentifier();
            context.osVersion = AppDelegate::osVersionNumbers();
            context.now = QDateTime::currentDateTime();
            context.alreadyShown = orv::Settings::standard().value(kAlreadyShownKey).toList();
            if (const auto bulletin = BulletinChooser::bulletinToShow(result.body, context))
                self->showBulletin(*bulletin);
        });
}

void BulletinController::showBulletin(const QVariantMap& bulletin)
{
    const QUrl page = BulletinChooser::urlToShow(bulletin, QLocale::system().uiLanguages());
    if (page.isEmpty()) return;
    QPointer<BulletinController> self(this);
    const bool started =
        ServiceRequest::start(page, "GET", {}, {}, [self, page, bulletin](const ORNXFetchResult& result) {
            if (!self || !result.isSuccess()) {
                log(QStringLiteral("ERROR: Failed to load the bulletin page %1").arg(page.toString()));
                return;
            }
            if (!self->view_) {
                self->view_ = new BulletinView();
                connect(self->view_, &BulletinView::closeRequested, &self->main_, [self] {
                    if (self) self->main_.refreshMainSubviewForcingSwitch(true);
                });
            }
            self->view_->setPage(result.finalURL(), result.body);
            self->main_.showCurrentSubview(self->view_);
            orv::Settings& settings = orv::Settings::standard();
            const QVariant id = bulletin.value(QStringLiteral("bulletinID"));
            if (bulletin.value(QStringLiteral("show_once")).toBool() && id.isValid()) {
                QVariantList shown = settings.value(kAlreadyShownKey).toList();
                shown.append(id);
                settings.setValue(kAlreadyShownKey, shown);
            }
            settings.setValue(kLastShownKey, QDateTime::currentDateTime());
        });
    if (!started)
        log(QStringLiteral("ERROR: The bulletin page %1 is not an https address").arg(page.toString()));
}
