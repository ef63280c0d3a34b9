// zcadmin: the product's administration tool on top of varuzav.dll.
// Commands and report sections register themselves from their own files.
//
// Two forms of command:
// - the simple form, ZC_REGISTER_COMMAND(name, usage, run): run gets the words
//   after the command word; the dispatcher answers -h/--help anywhere (before
//   "--") with the usage, and prints a UsageError as "usage: ..." (exit 2);
// - the table form, ZC_REGISTER_FAMILY(name, summary, {verbs}): every verb
//   declares its arguments, options, summary and help details; the command
//   line is parsed by CLI11 from these tables (unknown options refused by
//   name, "--" ends the options, counts checked) before the verb runs, and
//   the tool writes the help.
#pragma once
#include <windows.h>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef __MINGW_PRINTF_FORMAT
#define __MINGW_PRINTF_FORMAT printf
#endif
#define ZC_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))

namespace zc {

using json = nlohmann::ordered_json;

// Bad arguments: the message is printed and the tool exits with 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Args = std::vector<std::string>;

// Exit codes (the README lists them).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotSet = 3;   // get --strict of a value that is not set
constexpr int kExitDllMissing = 53;   // varuzav.dll cannot be loaded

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

// ---- the table form -------------------------------------------------------

struct Option {
    const char *name;      // "--machine"
    const char *value;     // "NAME" for an option that takes a value; null for a flag
    const char *help;      // one line
};

// Options several verbs share.
extern const Option kOptJson;      // --json
extern const Option kOptMachine;   // --machine NAME
extern const Option kOptYes;       // --yes
extern const Option kOptStrict;    // --strict

class Call;

struct Verb {
    const char *name;      // "get"; "" for the command's own form ("platform [PATH]")
    const char *args;      // the arguments, e.g. "NAME-or-INDEX VALUE..."
    const char *summary;   // one line
    int min_args;
    int max_args;          // -1: no limit
    std::vector<Option> options;
    int (*run)(Call &call);
    const char *details = nullptr;   // more lines for the subcommand's own help
};

struct Family {
    const char *name;
    const char *summary;
    std::vector<Verb> verbs;
};

bool register_family(const Family &family);

// One parsed command line of a table-form verb.
class Call {
public:
    std::string command;   // "param get"
    Args args;             // the positional arguments
    std::map<std::string, std::string> options;   // given options (flags map to "")

    bool flag(const std::string &name) const { return options.count(name) != 0; }
    std::string value(const std::string &name) const;
    bool json() const { return flag("--json"); }
    // The --machine value as the library takes it: null for this machine.
    const char *machine() const;
    // Throws the UsageError "usage: zcadmin COMMAND: PROBLEM".
    [[noreturn]] void usage(const std::string &problem) const;
    // Prints "zcadmin: COMMAND OBJECT: REASON" on stderr and returns 1.
    int fail(const std::string &object, const std::string &reason) const;
    // The same with the text of a Windows error code as the reason.
    int fail_code(const std::string &object, unsigned long code) const;
    // A destructive step: true with --yes, or when the administrator answers
    // yes on the console; false (after saying so) when the answer is no.
    // Without a console and without --yes: a usage error.
    bool confirm(const std::string &question) const;
};

// A report section that also gives its data for report --json.
struct ReportSectionJson {
    int order;
    const char *title;
    void (*print)();
    json (*data)();
};
bool register_report_section_json(const ReportSectionJson &section);

// ---- helpers for commands -------------------------------------------------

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
// The text of a Windows error code (a network-management text for 2100-2999),
// through the library, without its end punctuation.
std::string error_text(unsigned long code);
// Prints "zcadmin: WHAT: TEXT (error N)" on stderr and returns 1.
int fail(const std::string &what, unsigned long code);
// The text of a COM result: a Win32 error wrapped in an HRESULT
// (0x8007XXXX) gives that error's text, others their system text; with the
// number in hex.
std::string hresult_text(long hr);

// A secret read from standard input, overwritten before its memory goes back.
// Its buffer is reserved once, so reading it never leaves copies behind.
class Secret {
public:
    static constexpr size_t kMax = 1024;   // characters, as the library takes them
    Secret();
    ~Secret();
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    const char *c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    // One line from standard input, without echo on a console ("Password: "
    // on standard error first). False when the line is longer than kMax;
    // *given is false when standard input ended before any character.
    bool read_line(bool *given);

private:
    std::string text_;
};

// Output. Texts inside the tool are in the ANSI code page (as the library and
// the registry give them); these write them in the console's code page, or as
// UTF-8 when the stream is not a console.
void out(const char *format, ...) ZC_PRINTF(1, 2);
void err(const char *format, ...) ZC_PRINTF(1, 2);
// Writes a JSON document (one line per member) on standard output.
void print_json(const json &doc);
// An ANSI text as UTF-8 (for JSON).
std::string u8(const std::string &ansi);
// A wide text in the ANSI code page ("" for null).
std::string ansi(const wchar_t *wide);

// Numbers in the text output: plain numbers in decimal, flag words as
// "DECIMAL (0xHEX)".
std::string flag_word(unsigned long value);

// Which registry view this process sees for HKLM\Software (the product's
// configuration lives there): "64-bit", "32-bit (WOW64: ...)" or "32-bit".
std::string registry_view();

// ---- registry helpers ------------------------------------------------------

// A key handed out by the library, closed on every path.
struct OpenKey {
    HKEY h = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;
    ~OpenKey();
};

// The hive of this machine, or of machine (connected into remote): 0 or the
// error of the connection.
LONG connect_hive(const char *machine, HKEY hive, OpenKey &remote, HKEY *out);
// "cannot connect to NAME: REASON".
std::string connect_failure(const std::string &machine, LONG rc);

// A stored value as it is: its type and bytes (rc 0), or the error (2: the
// key or the value is missing).
struct RawValue {
    LONG rc = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
};
RawValue read_raw(HKEY hive, const std::string &path, const char *name);

// "HKEY_LOCAL_MACHINE" and so on (for predefined hives).
std::string hive_name(HKEY hive);
// "REG_SZ", "REG_DWORD", ... ("type N" for others).
std::string reg_type_name(DWORD type);
// The product root in full: "HKEY_LOCAL_MACHINE\Software\Orvent\...".
std::string product_root(HKEY hive);

// Why the shared-memory area is not attached, in words, with what to set.
std::string area_not_attached_reason(bool global);

} // namespace zc

#define ZC_CONCAT2(a, b) a##b
#define ZC_CONCAT(a, b) ZC_CONCAT2(a, b)
#define ZC_REGISTER_COMMAND(...) \
    static const bool ZC_CONCAT(zc_cmd_, __LINE__) = ::zc::register_command(::zc::Command{__VA_ARGS__})
#define ZC_REGISTER_REPORT(...) \
    static const bool ZC_CONCAT(zc_rep_, __LINE__) = \
        ::zc::register_report_section(::zc::ReportSection{__VA_ARGS__})
#define ZC_REGISTER_FAMILY(...) \
    static const bool ZC_CONCAT(zc_fam_, __LINE__) = ::zc::register_family(::zc::Family{__VA_ARGS__})
#define ZC_REGISTER_REPORT_JSON(...) \
    static const bool ZC_CONCAT(zc_repj_, __LINE__) = \
        ::zc::register_report_section_json(::zc::ReportSectionJson{__VA_ARGS__})
