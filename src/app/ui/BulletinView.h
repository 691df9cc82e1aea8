// The bulletin's page inside the popover: a text browser (no scripts, no plug-ins) that
// loads the page itself over https and opens the links the user clicks in the default
// browser, http(s) links only. "Close" returns to the main content.
#pragma once
#include <QUrl>
#include <QWidget>

class QTextBrowser;

class BulletinView : public QWidget {
    Q_OBJECT
public:
    explicit BulletinView(QWidget* parent = nullptr);
    // Shows the page's HTML (fetched by the controller); `base` resolves its relative links.
    void setPage(const QUrl& base, const QByteArray& html);
    // Whether a clicked link is opened outside (http and https only).
    static bool isOpenableLink(const QUrl& url);

signals:
    void closeRequested();

private:
    QTextBrowser* browser_ = nullptr;
    QUrl base_;
};
