// What an alert inside the popover shows: texts, style and button titles.
#pragma once
#include <QString>
#include <QStringList>

struct AlertSpec {
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    QString title;
    QString message;
    int style = Warning;
    QStringList buttons;  // empty: one "OK" button

    // The code a click on button `index` reports (the first button 1000).
    static constexpr int kFirstButtonCode = 1000;
};
