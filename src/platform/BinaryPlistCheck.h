// A structural check of binary property lists done before libplist reads them.
//
// libplist 2.2 aborts the process (an assertion) when a dictionary key of a binary list holds
// a NUL character, which damaged or hostile data can contain. This walks the list's object
// table within its bounds and refuses such lists, so libplist only ever sees keys it can read.
#pragma once
#include <QByteArray>
#include <QString>

namespace BinaryPlistCheck {
// True when every dictionary key of the binary list `data` is a string without NUL characters
// and every part the check reads lies inside the data; otherwise false with a reason.
bool keysAreSafe(const QByteArray& data, QString* reason = nullptr);
}  // namespace BinaryPlistCheck
