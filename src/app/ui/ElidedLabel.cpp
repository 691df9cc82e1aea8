#include "app/ui/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "app/ui/PlainText.h"

namespace {
// The width a label asks for at most, in average characters: room for a usual name. A longer
// text is shortened rather than asking its layout for more.
constexpr int kPreferredCharacters = 40;
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    refreshToolTip();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(PlainText::oneLine(text()), mode_, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    const int wanted = std::min(metrics.horizontalAdvance(PlainText::oneLine(text())),
                                metrics.averageCharWidth() * kPreferredCharacters);
    return {wanted + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refreshToolTip();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refreshToolTip();
}

void ElidedLabel::refreshToolTip()
{
    const bool cut = shownText() != PlainText::oneLine(text());
    setToolTip(cut ? PlainText::wholeTextToolTip(text()) : QString());
}
