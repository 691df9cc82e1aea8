#include "app/ui/EmbeddedAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/PlainText.h"

namespace {
constexpr int kIconSize = 48;
constexpr int kPinFieldWidth = 200;
}  // namespace

EmbeddedAlert::EmbeddedAlert(const AlertSpec& spec, bool withSuppressionBox, bool withPinField,
                             QWidget* parent)
    : QWidget(parent), spec_(spec)
{
    setObjectName(QStringLiteral("embeddedAlert"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* icon = new QLabel(this);
    const auto standard = spec.style == AlertSpec::Informational ? QStyle::SP_MessageBoxInformation
                                                                 : QStyle::SP_MessageBoxWarning;
    icon->setPixmap(style()->standardIcon(standard).pixmap(kIconSize, kIconSize));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout();
    // Titles and messages carry names from outside (a device, a file, a version).
    auto* title = PlainText::label(spec.title, this);
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto* message = PlainText::label(spec.message, this);
    message->setObjectName(QStringLiteral("alertMessage"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(message);
    if (withPinField) {
        pinField_ = new QLineEdit(this);
        pinField_->setPlaceholderText(tr("Enter Pin"));
        pinField_->setFixedWidth(kPinFieldWidth);
        texts->addWidget(pinField_);
    }
    if (withSuppressionBox) {
        suppressionBox_ = new QCheckBox(tr("Do not show this message again"), this);
        texts->addWidget(suppressionBox_);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    layout->addStretch(1);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QStringList titles = spec.buttons;
    if (titles.isEmpty()) titles << tr("OK");
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], this);
        button->setObjectName(QStringLiteral("alertButton%1").arg(i));
        connect(button, &QPushButton::clicked, this,
                [this, i] { emit clicked(AlertSpec::kFirstButtonCode + i); });
        buttons_.append(button);
    }
    // The first button is the default one and sits at the right, as in system alerts.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) row->addWidget(*it);
    if (!buttons_.isEmpty()) buttons_.first()->setDefault(true);
    layout->addLayout(row);

    if (pinField_) {
        buttons_.first()->setEnabled(false);
        connect(pinField_, &QLineEdit::textChanged, this,
                [this](const QString& text) { buttons_.first()->setEnabled(!text.isEmpty()); });
    }
}
