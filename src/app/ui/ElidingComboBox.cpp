#include "app/ui/ElidingComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

#include "app/ui/PlainText.h"

namespace {
// What the open list adds around an entry's text and icon (its frame, the check mark column
// of a menu-like list, the margins of an item): the text gets the window's width less this.
constexpr int kListChrome = 56;
// Between an icon and the text, as the styles draw a box's label.
constexpr int kIconSpacing = 4;
// The least room an entry's text keeps in a narrow window, in average characters.
constexpr int kMinimumEntryCharacters = 12;
}  // namespace

ElidingComboBox::ElidingComboBox(int minimumContentsLength, QWidget* parent) : QComboBox(parent)
{
    setMinimumContentsLength(minimumContentsLength);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this, &ElidingComboBox::refreshToolTip);
    connect(this, &QComboBox::currentTextChanged, this, &ElidingComboBox::refreshToolTip);
}

void ElidingComboBox::addEntry(const QIcon& icon, const QString& text, const QVariant& data)
{
    const QFontMetrics metrics = fontMetrics();
    const int iconRoom = icon.isNull() ? 0 : iconSize().width() + kIconSpacing;
    const int room = std::max(window()->width() - kListChrome - iconRoom,
                              metrics.averageCharWidth() * kMinimumEntryCharacters);
    const QString line = PlainText::oneLine(text);
    const QString shown = metrics.elidedText(line, Qt::ElideRight, room);
    addItem(icon, shown, data);
    const int index = count() - 1;
    setItemData(index, text, kWholeTextRole);
    if (shown != line) setItemData(index, PlainText::wholeTextToolTip(text), Qt::ToolTipRole);
    if (index == currentIndex()) refreshToolTip();
}

QString ElidingComboBox::wholeText(int index) const
{
    const QVariant whole = itemData(index, kWholeTextRole);
    return whole.isValid() ? whole.toString() : itemText(index);
}

int ElidingComboBox::textRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int iconRoom = option.currentIcon.isNull() ? 0 : option.iconSize.width() + kIconSpacing;
    return std::max(0, field.width() - iconRoom - 2);  // the styles inset the text by 1 each side
}

QString ElidingComboBox::shownText() const
{
    if (currentIndex() < 0) return currentText();
    return fontMetrics().elidedText(PlainText::oneLine(wholeText(currentIndex())), Qt::ElideRight,
                                    textRoom());
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints itself, with the current text shortened.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    } else {
        option.currentText = shownText();
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    refreshToolTip();
}

void ElidingComboBox::refreshToolTip()
{
    const int index = currentIndex();
    const QString whole = index >= 0 ? wholeText(index) : QString();
    const bool cut = index >= 0 && shownText() != PlainText::oneLine(whole);
    setToolTip(cut ? PlainText::wholeTextToolTip(whole) : QString());
}
