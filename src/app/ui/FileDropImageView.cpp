#include "app/ui/FileDropImageView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/NotificationCenter.h"

FileDropImageView::FileDropImageView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
}

bool FileDropImageView::accepts(const QMimeData* mime) const
{
    if (!allowDrop_ || !mime || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    return !urls.isEmpty() && urls.first().isLocalFile();
}

void FileDropImageView::dragEnterEvent(QDragEnterEvent* event)
{
    if (accepts(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileDropImageView::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileDropImageView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool FileDropImageView::performDrop(const QMimeData* mime)
{
    if (!accepts(mime)) return false;
    const QUrl url = QUrl::fromLocalFile(mime->urls().first().toLocalFile());
    orv::NotificationCenter::defaultCenter().post(PlayFileVCPlayNotification, this,
                                                  {{QStringLiteral("FileURL"), url}});
    return true;
}
