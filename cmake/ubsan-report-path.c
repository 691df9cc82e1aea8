// Linked into every executable of an AddressSanitizer build (see CMakeLists.txt). GCC links
// UBSan's runtime beside AddressSanitizer's as a library of its own, and at start-up UBSan hands
// the log_path of UBSAN_OPTIONS to the first __sanitizer_set_report_path the dynamic linker
// finds, which is AddressSanitizer's: UBSan's own reports then go to standard error whatever the
// options say. This hands that log_path to UBSan's runtime itself as well, so that its reports
// land where the options name, as AddressSanitizer's and LeakSanitizer's do.
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void ubsanReportPath(void)
{
    const char* options = getenv("UBSAN_OPTIONS");
    void* ubsan = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!options || !ubsan) return;
    // The last log_path given wins, as in the runtime's own parsing.
    const char* found = NULL;
    for (const char* at = options; (at = strstr(at, "log_path=")) != NULL; at += strlen("log_path="))
        if (at == options || strchr(": ,\t\n", at[-1])) found = at + strlen("log_path=");
    if (!found) return;
    char path[4096];
    const size_t length = strcspn(found, ": ,\t\n");
    if (length >= sizeof path) return;
    memcpy(path, found, length);
    path[length] = '\0';
    // Looked up from UBSan's library, which finds its own definition first.
    void (*setReportPath)(const char*) = (void (*)(const char*))dlsym(ubsan, "__sanitizer_set_report_path");
    if (setReportPath) setReportPath(path);
}
