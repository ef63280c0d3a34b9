// zcadmin command dispatch, --help and the report.
#include "zcadmin.h"
#include "varuzav.h"
#include <algorithm>
#include <cstring>

namespace zc {
namespace {

std::vector<Command> &commands() {
    static std::vector<Command> list;
    return list;
}
std::vector<ReportSection> &sections() {
    static std::vector<ReportSection> list;
    return list;
}

void print_usage(FILE *out) {
    std::fprintf(out, "usage: zcadmin COMMAND [ARGS...]\n\ncommands:\n");
    std::vector<Command> list = commands();
    std::sort(list.begin(), list.end(),
              [](const Command &a, const Command &b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command &c : list) {
        const char *u = c.usage;
        while (*u) {
            const char *nl = std::strchr(u, '\n');
            size_t len = nl ? static_cast<size_t>(nl - u) : std::strlen(u);
            std::fprintf(out, "  zcadmin %.*s\n", static_cast<int>(len), u);
            u += len + (nl ? 1 : 0);
        }
    }
    std::fprintf(out, "  zcadmin report\n  zcadmin --help\n");
}

int run_report(const Args &args) {
    if (!args.empty()) throw UsageError("report takes no arguments");
    std::vector<ReportSection> list = sections();
    std::stable_sort(list.begin(), list.end(),
                     [](const ReportSection &a, const ReportSection &b) { return a.order < b.order; });
    for (const ReportSection &s : list) {
        std::printf("== %s ==\n", s.title);
        std::fflush(stdout);
        s.print();
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

bool register_command(const Command &cmd) {
    commands().push_back(cmd);
    return true;
}

bool register_report_section(const ReportSection &section) {
    sections().push_back(section);
    return true;
}

std::string take_option(Args &args, const std::string &name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return v;
        }
    }
    return std::string();
}

bool take_flag(Args &args, const std::string &name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

unsigned long parse_u32(const std::string &text, const char *what) {
    const char *s = text.c_str();
    int base = 10;
    if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s) throw UsageError(std::string("bad ") + what + ": '" + text + "'");
    unsigned long long v = 0;
    for (; *s; ++s) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else throw UsageError(std::string("bad ") + what + ": '" + text + "'");
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) throw UsageError(std::string(what) + " out of range: '" + text + "'");
    }
    return static_cast<unsigned long>(v);
}

std::string error_text(unsigned long code) {
    char buf[512];
    return varuzav_get_error_string(buf, sizeof buf, code);
}

int fail(const std::string &what, unsigned long code) {
    std::fprintf(stderr, "zcadmin: %s: error %lu: %s\n", what.c_str(), code, error_text(code).c_str());
    return 1;
}

} // namespace zc

int main(int argc, char **argv) {
    zc::Args args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        zc::print_usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    std::string name = args[0];
    args.erase(args.begin());
    try {
        if (name == "report") return zc::run_report(args);
        for (const zc::Command &c : zc::commands()) {
            if (name == c.name) {
                if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
                    std::printf("usage:\n");
                    const char *u = c.usage;
                    std::printf("  zcadmin ");
                    for (; *u; ++u) {
                        std::putchar(*u);
                        if (*u == '\n') std::printf("  zcadmin ");
                    }
                    std::printf("\n");
                    return 0;
                }
                return c.run(args);
            }
        }
        throw zc::UsageError("unknown command '" + name + "' (see zcadmin --help)");
    } catch (const zc::UsageError &e) {
        std::fprintf(stderr, "zcadmin: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zcadmin: %s\n", e.what());
        return 1;
    }
}
