// Shows the maker's bulletin when the popover opens while idle: at most once a day, the list
// from the bulletin setting (https; empty: no bulletin at all), the choice of
// BulletinChooser, the page fetched over https and shown in a BulletinView. Main thread.
#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class BulletinView;
class MainViewController;

class BulletinController : public QObject {
    Q_OBJECT
public:
    BulletinController(MainViewController& main, QObject* parent = nullptr);
    void showBulletinIfRequired();

private:
    void showBulletin(const QVariantMap& bulletin);

    MainViewController& main_;
    QPointer<BulletinView> view_;
    bool loading_ = false;
};
