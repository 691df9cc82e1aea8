// The diagnostic report form inside the popover: the user's e-mail address and a
// description; the report (with the application's and the system's description) goes out
// with the log files when a log server is configured, otherwise the user saves it to a file.
#pragma once
#include <QWidget>

class MainViewController;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class DiagnosticView : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticView(MainViewController& main, QWidget* parent = nullptr);
    // Focus and controls as each appearance wants them.
    void prepareForShowing();
    void submit();
    QString composeReport() const;

signals:
    void closeRequested();

private:
    bool validate();
    void saveLocally(const QString& report);

    MainViewController& main_;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLabel* feedback_ = nullptr;
    QProgressBar* activity_ = nullptr;
    QPushButton* submit_ = nullptr;
};
