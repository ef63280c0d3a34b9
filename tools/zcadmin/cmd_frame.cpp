// zcadmin version | error CODE [--lanman], and the banner of the report.
#include "zcadmin.h"
#include "varuzav.h"

namespace {

int cmd_version(zc::Call &call) {
    std::fflush(stdout);
    if (varuzav_print_verid() < 0)
        return call.fail("", "the message library liborventks.dll is not available beside varuzav.dll");
    return zc::kExitOk;
}

int cmd_error(zc::Call &call) {
    unsigned long code;
    try {
        code = zc::parse_u32(call.args[0], "error code");
    } catch (const zc::UsageError &e) {
        call.usage(e.what());
    }
    char buf[1024];
    if (call.flag("--lanman")) varuzav_get_lanman_error_string(buf, sizeof buf, code);
    else varuzav_get_error_string(buf, sizeof buf, code);
    zc::out("%lu: %s\n", code, buf);
    return zc::kExitOk;
}

void report_banner() {
    std::fflush(stdout);
    if (varuzav_print_verid() < 0) zc::out("varuzav (message library not available)\n");
}

} // namespace

ZC_REGISTER_FAMILY("version", "the library's version banner",
                   {{"", "", "the library's version banner", 0, 0, {}, cmd_version}});
ZC_REGISTER_FAMILY("error", "the text of an error code",
                   {{"", "CODE", "the text of a Windows error code (decimal or 0x hex)", 1, 1,
                     {{"--lanman", nullptr, "a network-management code (2100-2999) in the network texts"}},
                     cmd_error}});
ZC_REGISTER_REPORT(0, "library", report_banner);
