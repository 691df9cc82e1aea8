// A nesting check of XML property lists done before libplist reads them.
//
// libplist 2.2 frees (and, for binary lists, reads) nested arrays and dictionaries
// recursively, so a list nested some hundred thousand levels deep overflows the stack. This
// counts the nesting of <array> and <dict> elements on the raw text so that such a list is
// refused unread. Markup whose end a quoted part could move is refused as well, so the count
// never misses an element the parser would see.
#pragma once
#include <QByteArray>
#include <QString>

namespace orv {

namespace XmlPlistCheck {
// True when no more than `maxDepth` arrays and dictionaries are open at once in `data`;
// otherwise false with a reason.
bool depthIsWithin(const QByteArray& data, int maxDepth, QString* reason = nullptr);
}  // namespace XmlPlistCheck

}  // namespace orv
