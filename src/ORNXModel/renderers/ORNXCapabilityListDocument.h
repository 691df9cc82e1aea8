// One capability list as read: the parsed dictionary plus what a dictionary loses, the
// order of the pattern keys (patterns are tried in the list's order) and the bytes it was
// read from (so a copy written back keeps that order).
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "platform/Value.h"

struct ORNXCapabilityListDocument {
    QVariantMap list;
    QStringList aliasPatternOrder;         // keys of "Aliases" as the list holds them
    QStringList manufacturerPatternOrder;  // keys of "AliasesByManufacturer"
    QByteArray source;                     // empty for a list handed over as a dictionary

    // An XML or binary property list whose root is a dictionary and whose keys and strings
    // are all UTF-8 (other text could not be written back as it is used); std::nullopt (with
    // the reason in `error`) for anything else.
    static std::optional<ORNXCapabilityListDocument> fromData(const QByteArray& data,
                                                              QString* error = nullptr);
    // A dictionary handed over without bytes: its patterns go in the dictionary's key order.
    static ORNXCapabilityListDocument fromMap(const QVariantMap& list);

    // The "version" text, std::nullopt when the list has none.
    std::optional<QString> version() const;
    // The list in the given format, keeping the source's key order when there is one.
    QByteArray serialized(orv::Plist::Format format) const;
};
