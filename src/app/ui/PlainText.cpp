#include "app/ui/PlainText.h"

#include <QLabel>

QLabel* PlainText::label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString PlainText::toolTip(const QString& title, const QString& text)
{
    if (text.isEmpty()) return title;
    return title + QLatin1Char('\n') + text;
}
