// The bytes a process wrote to its log files, rotations included: the files named
// orvantide.log* under a home are looked at every 50 ms, and every file counts with the largest
// size it was seen at, so that a file moved on to .1 and .2 and then deleted still counts. A
// file is told by its inode; an inode that comes back as a new orvantide.log (the file system
// reused a deleted one) starts a new file.
#pragma once

#include <QString>

namespace bench {

// Until the file `stopFile` appears; prints "logfile bytes=N files=F".
int logWatch(const QString& home, const QString& stopFile);

}  // namespace bench
