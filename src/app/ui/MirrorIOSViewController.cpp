#include "app/ui/MirrorIOSViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ORNXCommon/ORNXLog.h"
#include "app/core/AppEndpoints.h"
#include "app/ui/MainViewController.h"
#include "platform/Settings.h"

namespace {
QPointer<MirrorIOSViewController> thePanel;
}

void MirrorIOSViewController::showView(MainViewController& main)
{
    if (!thePanel) thePanel = new MirrorIOSViewController(main);
    main.showCurrentSubview(thePanel);
}

MirrorIOSViewController* MirrorIOSViewController::existing()
{
    return thePanel;
}

MirrorIOSViewController::MirrorIOSViewController(MainViewController& main) : main_(&main)
{
    setObjectName(QStringLiteral("mirrorIOSView"));
    auto* layout = new QVBoxLayout(this);
    titleField_ = new QLabel(this);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setAlignment(Qt::AlignCenter);
    titleField_->setWordWrap(true);
    QFont bold = titleField_->font();
    bold.setBold(true);
    titleField_->setFont(bold);
    layout->addWidget(titleField_);
    qrCodeImageView_ = new QLabel(this);
    qrCodeImageView_->setObjectName(QStringLiteral("qrCodeImageView"));
    qrCodeImageView_->setAlignment(Qt::AlignCenter);
    layout->addWidget(qrCodeImageView_, 1);
    layout->addStretch(0);
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &MirrorIOSViewController::closeView);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void MirrorIOSViewController::showEvent(QShowEvent* event)
{
    viewWillAppear();
    QWidget::showEvent(event);
}

void MirrorIOSViewController::viewWillAppear()
{
    titleField_->setText(tr("For your iPhone or iPad, we recommend Tessaview"));
    const QString path =
        orv::Settings::standard().value(QString::fromLatin1(AppEndpoints::kMirrorIOSQRCodeImage)).toString();
    QPixmap code;
    if (!path.isEmpty() && !code.load(path))
        ORNXLogClass("MirrorIOSViewController",
                     QStringLiteral("Cannot read the QR code image \"%1\"").arg(path));
    // A QR code is scaled down without smoothing, so its modules keep sharp edges.
    if (!code.isNull() && (code.width() > kQRCodeMaxSide || code.height() > kQRCodeMaxSide))
        code = code.scaled(kQRCodeMaxSide, kQRCodeMaxSide, Qt::KeepAspectRatio, Qt::FastTransformation);
    qrCodeImageView_->setPixmap(code);
    qrCodeImageView_->setVisible(!code.isNull());
}

void MirrorIOSViewController::closeView()
{
    if (main_) main_->refreshMainSubviewForcingSwitch(true);
}
