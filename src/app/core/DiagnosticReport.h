// The diagnostic report the user sends from the popover: the address and description checks
// and the report's text. Pure.
#pragma once
#include <QString>

class DiagnosticReport {
public:
    struct Fields {
        QString applicationName;
        QString version;
        QString buildVersion;
        QString buildID;
        QString osVersion;  // empty: the line is left out
        QString email;
        QString description;
        QString systemProfile;
    };

    // An "@" that is not first, a later "." with at least one character between them, and at
    // least one character after the last ".".
    static bool isValidEmail(const QString& email);
    static bool isValidUserDescription(const QString& description) { return !description.isEmpty(); }
    static QString compose(const Fields& fields);
};
