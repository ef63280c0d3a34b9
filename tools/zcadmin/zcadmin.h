// zcadmin: the product's administration tool on top of varuzav.dll.
// Commands and report sections register themselves from their own files.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zc {

// Bad arguments: the message is printed and the tool exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

struct Command {
    const char *name;      // first word, e.g. "reg"
    const char *usage;     // one or more lines, e.g. "reg get PATH VALUE [--hkcu]"
    int (*run)(const Args &args);   // args after the command word; exit code
};

struct ReportSection {
    int order;             // sections print in rising order
    const char *title;
    void (*print)();
};

bool register_command(const Command &cmd);
bool register_report_section(const ReportSection &section);

// Helpers for commands.
// Removes "--name VALUE" from args and returns VALUE (empty when absent).
std::string take_option(Args &args, const std::string &name);
// Removes "--name" from args; true when it was there.
bool take_flag(Args &args, const std::string &name);
// The --machine value as the library takes it: null for this machine.
inline const char *machine_or_null(const std::string &machine) {
    return machine.empty() ? nullptr : machine.c_str();
}
// Decimal or 0x hex, unsigned 32-bit; UsageError otherwise.
unsigned long parse_u32(const std::string &text, const char *what);
// The text of a Windows error code, through the library.
std::string error_text(unsigned long code);
// Prints "zcadmin: WHAT: error N: TEXT" on stderr and returns 1.
int fail(const std::string &what, unsigned long code);

} // namespace zc

#define ZC_CONCAT2(a, b) a##b
#define ZC_CONCAT(a, b) ZC_CONCAT2(a, b)
#define ZC_REGISTER_COMMAND(...) \
    static const bool ZC_CONCAT(zc_cmd_, __LINE__) = ::zc::register_command(::zc::Command{__VA_ARGS__})
#define ZC_REGISTER_REPORT(...) \
    static const bool ZC_CONCAT(zc_rep_, __LINE__) = \
        ::zc::register_report_section(::zc::ReportSection{__VA_ARGS__})
