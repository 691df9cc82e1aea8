// What a reader of the log file or of standard error must never meet, whatever other hosts
// sent: a line that begins with neither an entry's date nor the continuation mark, a control
// byte other than tab and line feed, a raw C1 control, a line or paragraph separator, or a
// character that reorders a line's text.
#pragma once
#include <QByteArray>
#include <QStringList>

namespace testing_support {

// The problems found in `bytes` (log lines as written), one text each; empty when there are none.
QStringList logLineProblems(const QByteArray& bytes);

}  // namespace testing_support
