// Reads DIDL-Lite documents, which arrive from renderers and other outside peers: the text
// is size-capped, parsed without DTDs or entity expansion, and malformed input is refused
// with an error value.
#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "ORNXModel/upnp/ORNXDidlObject.h"

class ORNXDidlReader {
public:
    // Renderer metadata is a few kilobytes; one megabyte leaves room for long descriptions
    // and many resources while bounding what an outside peer can make us hold.
    static constexpr qsizetype kMaxDidlLength = 1024 * 1024;
    // A document with more objects than this is refused; renderers report one.
    static constexpr qsizetype kMaxObjects = 1000;

    // The objects of the document in order, each with its own DIDL-Lite text; none (with
    // the reason in `error`) when the text is too long, has a DTD, is not well-formed or
    // its root is not DIDL-Lite.
    static std::optional<QList<ORNXDidlObject>> fromDidl(const QString& text, QString* error = nullptr);

    // "H+:MM:SS[.fraction]" (or plain seconds) to whole seconds; none when unreadable.
    static std::optional<uint32_t> parseDuration(const QString& text);
};
