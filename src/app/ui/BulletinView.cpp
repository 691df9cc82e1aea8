#include "app/ui/BulletinView.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ORNXCommon/ORNXLog.h"

BulletinView::BulletinView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bulletinView"));
    auto* layout = new QVBoxLayout(this);
    browser_ = new QTextBrowser(this);
    // The browser fetches nothing by itself: no links are followed inside it and
    // loadResource() of a QTextBrowser only reads local files, which the page cannot name.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl url = base_.resolved(link);
        if (!isOpenableLink(url)) return;
        ORNXLogClass("BulletinVC", QStringLiteral("Show the bulletin at %1").arg(url.toString()));
        QDesktopServices::openUrl(url);
    });
    layout->addWidget(browser_, 1);
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &BulletinView::closeRequested);
    layout->addWidget(close, 0, Qt::AlignRight);
}

bool BulletinView::isOpenableLink(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

void BulletinView::setPage(const QUrl& base, const QByteArray& html)
{
    base_ = base;
    browser_->setSearchPaths({});
    browser_->setHtml(QString::fromUtf8(html));
}
