// The SDK's revision text: the bundle resource "RevisionNumber.txt", shown in diagnostics.
#pragma once
#include <QString>

class ORNXVersionInfo {
public:
    // The resource's UTF-8 text; a null string while it is missing. The first text read is
    // kept for the life of the process; until then every call tries again.
    static QString revision();
};
