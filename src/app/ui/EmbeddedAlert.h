// An alert laid out like a system alert but shown inside the popover: icon, title, message,
// an optional PIN field, an optional "Do not show this message again" box and its buttons.
// A click reports 1000 + the button's index through `clicked`. With a PIN field the first
// button stays disabled while the field is empty.
#pragma once
#include <QWidget>

#include "app/core/AlertSpec.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class EmbeddedAlert : public QWidget {
    Q_OBJECT
public:
    EmbeddedAlert(const AlertSpec& spec, bool withSuppressionBox, bool withPinField,
                  QWidget* parent = nullptr);

    QList<QPushButton*> buttons() const { return buttons_; }
    QLineEdit* pinField() const { return pinField_; }
    QCheckBox* suppressionBox() const { return suppressionBox_; }
    const AlertSpec& spec() const { return spec_; }

signals:
    void clicked(int returnCode);

private:
    AlertSpec spec_;
    QList<QPushButton*> buttons_;
    QLineEdit* pinField_ = nullptr;
    QCheckBox* suppressionBox_ = nullptr;
};
