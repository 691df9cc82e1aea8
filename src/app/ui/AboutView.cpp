#include "app/ui/AboutView.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/AppDelegate.h"

namespace {
constexpr int kFirstCopyrightYear = 2013;
}

AboutView::AboutView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutView"));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel(AppDelegate::applicationName(), this);
    name->setObjectName(QStringLiteral("appNameField"));
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.5);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);
    auto* version = new QLabel(
        tr("Version %1 (%2)").arg(AppDelegate::applicationVersion(), AppDelegate::buildVersion()), this);
    version->setObjectName(QStringLiteral("appVersionField"));
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    auto* copyright = new QLabel(tr("Copyright © %1-%2 Orvant.\nAll rights reserved.")
                                     .arg(kFirstCopyrightYear)
                                     .arg(QDate::currentDate().year()),
                                 this);
    copyright->setObjectName(QStringLiteral("copyrightField"));
    copyright->setAlignment(Qt::AlignCenter);
    layout->addWidget(copyright);
    layout->addStretch(1);
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &AboutView::closeRequested);
    layout->addWidget(close, 0, Qt::AlignRight);
}
