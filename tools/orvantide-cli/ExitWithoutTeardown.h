// The tool's end without the process's teardown (see main): std::_Exit, after what a sanitizer
// build checks as a process exits and _Exit skips. In an AddressSanitizer build LeakSanitizer's
// leak check runs (a leak ends the process there, with its report and LeakSanitizer's status);
// in a ThreadSanitizer build a process that was reported on ends with ThreadSanitizer's status
// (66) in place of its own, as on a return from main. In other builds it is std::_Exit.
#pragma once

[[noreturn]] void exitWithoutTeardown(int status);
