#include "app/ui/WrappingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/PlainText.h"

namespace {
// The width a label asks for at most, in average characters: a comfortable line to read.
constexpr int kPreferredCharacters = 50;
// The narrowest a label may become, in average characters.
constexpr int kMinimumCharacters = 8;

// QTextLayout breaks lines only at U+2028; a text's own line breaks stay breaks.
QString withLineSeparators(QString text)
{
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    for (QChar& c : text)
        if (PlainText::isLineBreak(c.unicode())) c = QChar::LineSeparator;
    return text;
}
}  // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingLabel::layOut(QTextLayout& layout, int width) const
{
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(withLineSeparators(text()));
    layout.setFont(font());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    return layOut(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    layOut(layout, QWIDGETSIZE_MAX);
    const int natural = int(std::ceil(layout.maximumWidth()));
    const int width = std::min(natural, fontMetrics().averageCharWidth() * kPreferredCharacters) +
                      margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width =
        fontMetrics().averageCharWidth() * kMinimumCharacters + margins.left() + margins.right();
    return {width, fontMetrics().height() + margins.top() + margins.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    const QRect room = contentsRect();
    QTextLayout layout;
    const int height = layOut(layout, room.width());
    QPointF at = room.topLeft();
    // Vertically as QLabel places its text.
    if (alignment() & Qt::AlignVCenter) at.ry() += std::max(0, (room.height() - height) / 2);
    if (alignment() & Qt::AlignBottom) at.ry() += std::max(0, room.height() - height);
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, at);
}
