// Helpers for tests that need the main run loop to turn.
#pragma once
#include <QString>
#include <functional>

namespace testing_support {
// Runs the main event loop until `condition` holds or `timeoutMs` passes; returns whether it held.
bool runUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Runs the main event loop for `ms` milliseconds (only where a test must show that nothing happens).
void runFor(int ms);
// A fresh temporary folder removed at process exit; also the home of Paths when `asHome`.
QString makeTempDir(bool asHome = false);
QString sourceDir();
QString binaryDir();
}
