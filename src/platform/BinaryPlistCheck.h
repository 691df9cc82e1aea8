// A structural check of binary property lists done before libplist reads them.
//
// libplist 2.2 aborts the process (an assertion) when a dictionary key of a binary list holds
// a NUL character, which damaged or hostile data can contain. This walks the list's object
// table within its bounds and refuses such lists, so libplist only ever sees keys it can read.
// libplist also reads nested arrays and dictionaries recursively, so a chain of some hundred
// thousand of them overflows the stack, and it builds a shared container once per reference,
// so a few dozen bytes that share containers level by level expand to billions of nodes, and
// a large data object or string referred to over and over expands to gigabytes: such lists
// are refused as well.
#pragma once
#include <QByteArray>
#include <QString>

namespace orv {

namespace BinaryPlistCheck {
// True when every dictionary key of the binary list `data` is a string without NUL characters
// and every part the check reads lies inside the data; otherwise false with a reason.
bool keysAreSafe(const QByteArray& data, QString* reason = nullptr);
// True when the tree read from the top object nests at most `maxDepth` arrays, sets and
// dictionaries, none contains itself, and it has no more nodes than the data has bytes (or
// about a million, whichever is more) and no more bytes of strings and data than the data
// has (or 32 MiB, whichever is more); otherwise false with a reason.
bool treeIsBounded(const QByteArray& data, int maxDepth, QString* reason = nullptr);
}  // namespace BinaryPlistCheck

}  // namespace orv
