// The About overlay of the popover: name, version and copyright; "Close" returns to the
// main content.
#pragma once
#include <QWidget>

class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

signals:
    void closeRequested();
};
