// The phone-app panel of the popover: recommends the app for mirroring an iPhone or iPad,
// with the QR code that leads to it. The code is an image file named by a setting
// (AppEndpoints::kMirrorIOSQRCodeImage); without one the panel shows the text alone.
// One panel per process, made on first use; "Close" returns to the main content.
#pragma once
#include <QPointer>
#include <QWidget>

class MainViewController;
class QLabel;

class MirrorIOSViewController : public QWidget {
    Q_OBJECT
public:
    // The largest side of the QR code on the panel, in pixels.
    static constexpr int kQRCodeMaxSide = 200;

    // Makes the panel (once) and shows it as the popover's current subview.
    static void showView(MainViewController& main);
    // The panel made so far, or nullptr.
    static MirrorIOSViewController* existing();

    void closeView();
    QLabel* titleField() const { return titleField_; }
    QLabel* qrCodeImageView() const { return qrCodeImageView_; }

protected:
    // Each time the panel is about to be shown, its texts and the QR code are read again.
    void showEvent(QShowEvent* event) override;

private:
    explicit MirrorIOSViewController(MainViewController& main);
    void viewWillAppear();

    QPointer<MainViewController> main_;
    QLabel* titleField_ = nullptr;
    QLabel* qrCodeImageView_ = nullptr;
};
