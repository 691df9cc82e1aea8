// Reads the SOAP answer of a UPnP action: the output arguments of "<Name>Response", or the
// device's errorCode and errorDescription of a Fault. A parser without sockets, so the
// answers a renderer may send are testable (and fuzzed) byte for byte.
#pragma once
#include <QByteArray>

#include "dlna/ORNXUPnPActionCall.h"

namespace ORNXSOAPAnswer {
// The longest answer read: a GetMediaInfo with DIDL-Lite stays far below; a longer body is
// refused rather than parsed.
constexpr int kMaxAnswerChars = 256 * 1024;

// Fills `action`'s outputs (a success) or its errorCode and errorDescription (`fault` set).
// No DTD or entity is accepted and nesting is read in a loop, not by recursion. false when
// the envelope cannot be read.
bool read(const QByteArray& body, ORNXUPnPActionCall& action, bool& fault);
}  // namespace ORNXSOAPAnswer
