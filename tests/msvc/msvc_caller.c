/* A caller built as an MSVC program would be: clang for the MSVC target,
 * the public header, linked by lld-link against varuzav.lib only (and a
 * kernel32 import library for the three calls it prints with). No C
 * run-time: its own entry point. On 32-bit this proves that the import
 * library binds the cdecl C symbols to the plain exported names.
 * Exit code: the number of wrong answers. */
#include "varuzav.h"

static HANDLE out;

static unsigned len_of(const char *s) {
    unsigned n = 0;
    while (s[n]) ++n;
    return n;
}
static int same(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
static void say(const char *s) {
    DWORD n = 0;
    WriteFile(out, s, len_of(s), &n, 0);
}
static int check(const char *what, const char *got, const char *want) {
    say(what);
    say(": ");
    say(got);
    if (same(got, want)) {
        say("\r\n");
        return 0;
    }
    say("   (expected ");
    say(want);
    say(")\r\n");
    return 1;
}

void __cdecl mainCRTStartup(void) {
    char text[256], scrambled[64], plain[64];
    int failures = 0;
    out = GetStdHandle(STD_OUTPUT_HANDLE);

    failures += check("error 99999", varuzav_get_error_string(text, sizeof text, 99999),
                      "Error 99999: No additional description available for this system error.");
    failures += check("product root", ntregy_get_common_key(), "\\Software\\Orvent\\Zelcor\\CurrentVersion");
    /* A text in, a text out, through a caller's buffer. */
    varuzav_verify_host("zcgroup", scrambled);
    plain[0] = 0;
    if (!varuzav_account_domain(scrambled, plain)) ++failures;
    failures += check("scrambled and back", plain, "zcgroup");
    if ((nt_osinfo() & 0x700) == 0) {
        say("nt_osinfo: not an NT platform\r\n");
        ++failures;
    }
    say(failures ? "msvc caller: FAILED\r\n" : "msvc caller: all answers as expected\r\n");
    ExitProcess((UINT)failures);
}
