// zcadmin version | error CODE [--lanman], and the banner of the report.
#include "zcadmin.h"
#include "varuzav.h"

namespace {

int cmd_version(const zc::Args &args) {
    if (!args.empty()) throw zc::UsageError("version takes no arguments");
    int n = varuzav_print_verid();
    if (n < 0) {
        std::fprintf(stderr, "zcadmin: the message library liborventks.dll is not available\n");
        return 1;
    }
    return 0;
}

int cmd_error(const zc::Args &in) {
    zc::Args args = in;
    bool lanman = zc::take_flag(args, "--lanman");
    if (args.size() != 1) throw zc::UsageError("error needs one CODE");
    unsigned long code = zc::parse_u32(args[0], "error code");
    char buf[1024];
    if (lanman) varuzav_get_lanman_error_string(buf, sizeof buf, code);
    else varuzav_get_error_string(buf, sizeof buf, code);
    std::printf("%lu: %s\n", code, buf);
    return 0;
}

void report_banner() {
    std::fflush(stdout);
    if (varuzav_print_verid() < 0) std::printf("varuzav (message library not available)\n");
}

} // namespace

ZC_REGISTER_COMMAND("version", "version", cmd_version);
ZC_REGISTER_COMMAND("error", "error CODE [--lanman]", cmd_error);
ZC_REGISTER_REPORT(0, "library", report_banner);
