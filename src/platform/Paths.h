// Where the system keeps its files on Linux (XDG folders standing in for the Library,
// Application Support, Documents and bundle folders). ORVANTIDE_HOME, when set, replaces
// the data, config and documents roots with folders under it (tests use a temporary home).
#pragma once
#include <QString>

namespace orv {

namespace Paths {
QString library();             // $XDG_DATA_HOME/Orvantide
QString applicationSupport();  // $XDG_DATA_HOME
QString documents();           // the user's Documents folder
QString config();              // $XDG_CONFIG_HOME/Orvantide (settings files)
QString cache();               // $XDG_CACHE_HOME/Orvantide (large files that can be made again)
QString bundle();              // installed share/orvantide, or the source tree's resources/
// A private folder (mode 0700) for files the HTTP server may serve and other temporary
// files; created on first use, unique to this user.
QString privateTemp();
// Creates the folder with its parents; false when it exists as a non-folder or fails.
bool ensureDir(const QString& path, bool privateMode = false);
}  // namespace Paths

}  // namespace orv
