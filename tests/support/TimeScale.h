// How much longer the tests' own waits are in this build. A sanitizer build runs the program
// several times slower, so a wait that a regular build meets with room to spare (a reply, a
// child's line, a condition on the run loop) does not hold there on a busy machine. Every wait
// of a test for something to happen goes through scaledMs(); a span in which nothing may
// happen can stay as it is. The program's own waits are not scaled.
#pragma once
#include <chrono>

namespace testing_support {

// The build's factor (ORVANTIDE_TEST_TIME_SCALE of CMake: 1, or more in a sanitizer build),
// or ORVANTIDE_TEST_TIME_SCALE of the environment when that is a whole number of at least 1
// (to give a test run by hand on a busy machine longer).
int timeScale();
// `ms` times timeScale(); 0 and less stay as they are.
int scaledMs(int ms);
std::chrono::milliseconds scaled(std::chrono::milliseconds span);

}  // namespace testing_support
