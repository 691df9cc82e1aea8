#include "app/ui/EmbeddedAlert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/WrappingLabel.h"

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
    // Titles and messages carry names from outside (a device, a file, a version): they wrap
    // within the popover, however long a name.
    auto* title = new WrappingLabel(spec.title, this);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    auto* message = new WrappingLabel(spec.message, this);
    message->setObjectName(QStringLiteral("alertMessage"));
    // The message can be copied whole (to search for it, or to send it to support).
    auto* copy = new QAction(tr("Copy"), message);
    connect(copy, &QAction::triggered, message,
            [message] { QGuiApplication::clipboard()->setText(message->text()); });
    message->addAction(copy);
    message->setContextMenuPolicy(Qt::ActionsContextMenu);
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
