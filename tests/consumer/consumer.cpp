// Built against an installed varuzav package: calls a few exports and says
// what it got. Exit code 0 when every answer is the expected one.
#include <cstdio>
#include <cstring>
#include <string>
#include "varuzav.h"

int main() {
    int failures = 0;
    const char *root = ntregy_get_common_key();
    if (!root || std::strcmp(root, "\\Software\\Orvent\\Zelcor\\CurrentVersion") != 0) {
        std::printf("unexpected root %s\n", root ? root : "(null)");
        ++failures;
    }
    char text[256] = {};
    varuzav_get_error_string(text, sizeof text, 2);
    if (std::string(text).empty()) {
        std::printf("no text for error 2\n");
        ++failures;
    }
    if ((nt_osinfo() & 0x700) == 0) {
        std::printf("not an NT platform\n");
        ++failures;
    }
    std::printf("consumer: root %s; error 2: %s; %d failure(s)\n", root ? root : "", text, failures);
    return failures;
}
