/* A C caller of the library: the public header compiles as C and the import
 * library resolves the exports. Prints what it sees; exit code 0 on success. */
#include <stdio.h>
#include <string.h>
#include "varuzav.h"

int main(void) {
    char text[256];
    const char *root = ntregy_get_common_key();
    DWORD platform = nt_osinfo();
    int failures = 0;

    if (strcmp(root, "\\Software\\Orvent\\Zelcor\\CurrentVersion") != 0) {
        printf("unexpected root %s\n", root);
        ++failures;
    }
    varuzav_get_error_string(text, sizeof text, 99999);
    if (strcmp(text, "Error 99999: No additional description available for this system error.") != 0) {
        printf("unexpected text %s\n", text);
        ++failures;
    }
    if ((platform & 0x700) == 0) {
        printf("unexpected platform 0x%lx\n", (unsigned long)platform);
        ++failures;
    }
    printf("c caller: %d failure(s)\n", failures);
    return failures;
}
