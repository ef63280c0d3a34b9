// zcadmin command dispatch, the one argument parser, help and the report.
#include "zcadmin.h"
#include "varuzav.h"
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace zc {

const Option kOptJson = {"--json", nullptr, "one JSON document on standard output"};
const Option kOptMachine = {"--machine", "NAME", "the registry of the machine NAME"};
const Option kOptYes = {"--yes", nullptr, "do it without asking (needed without a console)"};
const Option kOptStrict = {"--strict", nullptr, "exit 3 when the value is not set"};

namespace {

constexpr size_t kWidth = 80;

std::vector<Command> &commands() {
    static std::vector<Command> list;
    return list;
}
std::vector<Family> &families() {
    static std::vector<Family> list;
    return list;
}
std::vector<ReportSectionJson> &sections() {
    static std::vector<ReportSectionJson> list;
    return list;
}

bool is_help(const std::string &a) { return a == "-h" || a == "--help"; }

// Text wrapped at kWidth columns: the first line after `first`, the others
// indented by `indent` spaces; breaks at spaces.
std::string wrap(const std::string &first, const std::string &text, size_t indent) {
    std::string outp = first;
    size_t col = first.size();
    size_t i = 0;
    bool line_start = true;
    while (i < text.size()) {
        size_t sp = text.find(' ', i);
        std::string word = text.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        i = sp == std::string::npos ? text.size() : sp + 1;
        if (word.empty()) continue;
        if (!line_start && col + 1 + word.size() > kWidth) {
            outp += "\n" + std::string(indent, ' ');
            col = indent;
            line_start = true;
        }
        if (!line_start) {
            outp += ' ';
            ++col;
        }
        outp += word;
        col += word.size();
        line_start = false;
    }
    return outp + "\n";
}

std::string verb_words(const Family &f, const Verb &v) {
    std::string s = f.name;
    if (*v.name) s += std::string(" ") + v.name;
    if (*v.args) s += std::string(" ") + v.args;
    return s;
}

std::string verb_synopsis(const Family &f, const Verb &v) {
    std::string s = verb_words(f, v);
    for (const Option &o : v.options)
        s += std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
    return s;
}

std::string command_name(const Family &f, const Verb &v) {
    return *v.name ? std::string(f.name) + " " + v.name : std::string(f.name);
}

// "left   summary" with the summary at column 32 (on the next line when the
// left part is longer).
std::string listing(const std::string &left, const std::string &summary) {
    const size_t col = 32;
    std::string head = "  " + left;
    if (head.size() + 2 > col) return head + "\n" + wrap(std::string(col, ' '), summary, col);
    return wrap(head + std::string(col - head.size(), ' '), summary, col);
}

void print_verb_help(const Family &f, const Verb &v) {
    std::string text = wrap("usage: zcadmin ", verb_synopsis(f, v), 8);
    text += wrap("  ", v.summary, 2);
    if (v.details) text += wrap("  ", v.details, 2);
    text += "\noptions:\n";
    for (const Option &o : v.options)
        text += listing(std::string(o.name) + (o.value ? std::string(" ") + o.value : ""), o.help);
    text += listing("--", "ends the options: what follows is data");
    text += listing("-h, --help", "this help");
    out("%s", text.c_str());
}

void print_family_help(const Family &f) {
    std::string text = wrap("usage: zcadmin ", std::string(f.name) +
                                                    (f.verbs.size() > 1 || *f.verbs[0].name
                                                         ? " SUBCOMMAND [ARGUMENTS] [OPTIONS]"
                                                         : " [ARGUMENTS] [OPTIONS]"),
                            8);
    text += wrap("  ", f.summary, 2) + "\n";
    for (const Verb &v : f.verbs) text += wrap("  zcadmin ", verb_synopsis(f, v), 12) + wrap("      ", v.summary, 6);
    text += wrap("\n", std::string("zcadmin ") + f.name + " SUBCOMMAND --help shows one subcommand.", 0);
    out("%s", text.c_str());
}

void print_simple_usage(const Command &c) {
    std::string text = "usage:\n";
    const char *u = c.usage;
    while (*u) {
        const char *nl = std::strchr(u, '\n');
        size_t len = nl ? static_cast<size_t>(nl - u) : std::strlen(u);
        text += wrap("  zcadmin ", std::string(u, len), 10);
        u += len + (nl ? 1 : 0);
    }
    out("%s", text.c_str());
}

struct Entry {
    std::string left, summary;
};

void print_usage(bool to_stderr) {
    std::vector<Entry> entries;
    for (const Family &f : families())
        for (const Verb &v : f.verbs) entries.push_back({verb_words(f, v), v.summary});
    for (const Command &c : commands()) {
        const char *u = c.usage;
        while (*u) {
            const char *nl = std::strchr(u, '\n');
            size_t len = nl ? static_cast<size_t>(nl - u) : std::strlen(u);
            entries.push_back({std::string(u, len), ""});
            u += len + (nl ? 1 : 0);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.left.substr(0, a.left.find(' ')) < b.left.substr(0, b.left.find(' '));
    });
    std::string text =
        "usage: zcadmin COMMAND [SUBCOMMAND] [ARGUMENTS] [OPTIONS]\n"
        "  the administration tool of the product, on top of varuzav.dll\n\ncommands:\n";
    for (const Entry &e : entries)
        text += e.summary.empty() ? wrap("  ", e.left, 6) : listing(e.left, e.summary);
    text +=
        "\n"
        "-h or --help after any command shows its usage and changes nothing; -- ends\n"
        "the options. Exit codes: 0 done, 1 failed, 2 usage error, 3 not set (get\n"
        "--strict), 53 varuzav.dll not found beside zcadmin.exe. Text is written in\n"
        "the console's code page, or as UTF-8 when the output is not a console.\n";
    if (to_stderr) err("%s", text.c_str());
    else out("%s", text.c_str());
}

// The positional argument names of a verb ("NAME-or-INDEX", "VALUE", ...).
std::vector<std::string> arg_names(const Verb &v) {
    std::vector<std::string> names;
    std::string s = v.args;
    for (char &c : s)
        if (c == '[' || c == ']') c = ' ';
    size_t i = 0;
    while (i < s.size()) {
        size_t sp = s.find(' ', i);
        std::string w = s.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        i = sp == std::string::npos ? s.size() : sp + 1;
        if (!w.empty() && w != "|") names.push_back(w);
    }
    return names;
}

// ---- the command line, parsed by CLI11 ------------------------------------
//
// Every family becomes a subcommand and every verb a subcommand of it (the
// family's own form, verb "", sits on the family itself), each with the
// verb's options and one positional list; counts are checked here so that
// a missing argument is named. Help is this tool's own (80 columns, the
// verb's details); CLI11's errors become the usage messages below.

// Which table entry a CLI11 subcommand stands for.
struct Node {
    CLI::App *app;
    const Family *family;
    const Verb *verb;        // null: the family without a verb of its own
    const Command *command;  // the simple form
};

struct Parser {
    CLI::App app{"the administration tool of the product, on top of varuzav.dll", "zcadmin"};
    std::vector<Node> nodes;
    Call call;
    Args passed;             // the simple form's words

    Parser() {
        app.require_subcommand(0, 1);
        for (const Family &f : families()) {
            CLI::App *fa = app.add_subcommand(f.name, f.summary);
            fa->require_subcommand(0, 1);
            bool own = false;
            for (const Verb &v : f.verbs) {
                CLI::App *target = *v.name ? fa->add_subcommand(v.name, v.summary) : fa;
                own = own || !*v.name;
                declare(target, v);
                nodes.push_back({target, &f, &v, nullptr});
            }
            if (!own) nodes.push_back({fa, &f, nullptr, nullptr});
        }
        for (const Command &c : commands()) {
            CLI::App *ca = app.add_subcommand(c.name, "");
            ca->prefix_command();
            ca->allow_extras();
            nodes.push_back({ca, nullptr, nullptr, &c});
        }
    }

    void declare(CLI::App *target, const Verb &v) {
        for (const Option &o : v.options) {
            const std::string name = o.name;
            if (o.value) {
                target->add_option_function<std::string>(
                          name, [this, name](const std::string &value) { call.options[name] = value; }, o.help)
                    ->type_name(o.value);
            } else {
                target->add_flag_callback(name, [this, name] { call.options[name] = ""; }, o.help);
            }
        }
        target->add_option("args", call.args, "the arguments");
    }

    // The deepest subcommand the line reached (null: none).
    const Node *reached() const {
        const Node *best = nullptr;
        for (const Node &n : nodes)
            if (n.app->parsed() && (!best || (n.verb && *n.verb->name))) best = &n;
        return best;
    }
};

[[noreturn]] void usage_of(const Node *n, const std::string &problem) {
    if (!n) throw UsageError("usage: zcadmin: " + problem + " (see zcadmin --help)");
    std::string command = n->command ? n->command->name
                          : n->verb  ? command_name(*n->family, *n->verb)
                                     : std::string(n->family->name);
    throw UsageError("usage: zcadmin " + command + ": " + problem + " (see zcadmin " + command + " --help)");
}

std::string verb_names(const Family &f) {
    std::string names;
    for (const Verb &v : f.verbs)
        if (*v.name) names += (names.empty() ? "" : ", ") + std::string(v.name);
    return names;
}

// The first word CLI11 could not place, and what it means there.
[[noreturn]] void extras(const Parser &p, const Node *n) {
    std::vector<std::string> left = p.app.remaining(true);
    std::string w = left.empty() ? std::string() : left.front();
    if (w.size() >= 2 && w[0] == '-') {
        std::string name = w.substr(0, w.find('='));
        if (n && n->verb)
            for (const Option &o : n->verb->options)
                if (name == o.name && !o.value) usage_of(n, "option " + name + " takes no value");
        usage_of(n, "unknown option '" + name + "'");
    }
    if (!n) usage_of(nullptr, "unknown command '" + w + "'");
    if (!n->verb) usage_of(n, "unknown subcommand '" + w + "' (" + verb_names(*n->family) + ")");
    usage_of(n, "unexpected argument '" + w + "'");
}

// The option a CLI11 message is about ("--machine: 1 required NAME missing").
const Option *option_in(const Node *n, const std::string &message) {
    if (!n || !n->verb) return nullptr;
    for (const Option &o : n->verb->options)
        if (message.find(o.name) != std::string::npos) return &o;
    return nullptr;
}

void print_help(const Node *n) {
    if (!n) print_usage(false);
    else if (n->command) print_simple_usage(*n->command);
    else if (n->verb && (*n->verb->name || n->family->verbs.size() == 1)) print_verb_help(*n->family, *n->verb);
    else print_family_help(*n->family);
}

int run_line(int argc, char **argv) {
    Parser p;
    // "--" ends the options: the words after it are the verb's data, given
    // to it as they are (CLI11 would hand them to the parent command).
    std::vector<std::string> words(argv + 1, argv + argc), data;
    auto mark = std::find(words.begin(), words.end(), std::string("--"));
    const bool marked = mark != words.end();
    if (marked) {
        data.assign(mark + 1, words.end());
        words.erase(mark, words.end());
    }
    try {
        // CLI11 takes the words last first.
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        p.app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        print_help(p.reached());
        return kExitOk;
    } catch (const CLI::ExtrasError &) {
        extras(p, p.reached());
    } catch (const CLI::ParseError &e) {
        const Node *n = p.reached();
        const Option *o = option_in(n, e.what());
        if (o && o->value) usage_of(n, std::string("option ") + o->name + " needs a value " + o->value);
        if (o) usage_of(n, std::string("option ") + o->name + " takes no value");
        usage_of(n, e.what());
    }
    const Node *n = p.reached();
    if (!n) {
        print_usage(true);
        return kExitUsage;
    }
    if (n->command) {
        Args simple = n->app->remaining();
        if (marked) {
            simple.push_back("--");
            simple.insert(simple.end(), data.begin(), data.end());
        }
        return n->command->run(simple);
    }
    if (!n->verb)
        usage_of(n, "needs a subcommand (" + verb_names(*n->family) + ")");
    Call &call = p.call;
    call.command = command_name(*n->family, *n->verb);
    call.args.insert(call.args.end(), data.begin(), data.end());
    for (const std::string &w : words)
        for (const Option &o : n->verb->options)
            if (!o.value && w.compare(0, std::strlen(o.name) + 1, std::string(o.name) + "=") == 0)
                call.usage(std::string("option ") + o.name + " takes no value");
    for (const Option &o : n->verb->options) {
        auto it = call.options.find(o.name);
        if (o.value && it != call.options.end() && it->second.empty())
            call.usage(std::string("option ") + o.name + " needs a value " + o.value);
    }
    int count = static_cast<int>(call.args.size());
    if (count < n->verb->min_args) {
        std::vector<std::string> names = arg_names(*n->verb);
        std::string missing = static_cast<size_t>(count) < names.size() ? names[static_cast<size_t>(count)]
                                                                         : std::string("an argument");
        call.usage("missing " + missing);
    }
    if (n->verb->max_args >= 0 && count > n->verb->max_args)
        call.usage("unexpected argument '" + call.args[static_cast<size_t>(n->verb->max_args)] + "'");
    return n->verb->run(call);
}

// What an old-style report section prints, caught from standard output.
std::string capture(void (*print)()) {
    std::fflush(stdout);
    char dir[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "zca", 0, path)) return std::string();
    int fd = _open(path, _O_RDWR | _O_BINARY | _O_TRUNC);
    if (fd < 0) {
        DeleteFileA(path);
        return std::string();
    }
    int saved = _dup(1);
    HANDLE saved_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    _dup2(fd, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    try {
        print();
    } catch (...) {
    }
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_handle);
    std::string text;
    _lseek(fd, 0, SEEK_SET);
    char buf[4096];
    int n;
    while ((n = _read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    _close(fd);
    DeleteFileA(path);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

int run_report(Call &call) {
    std::vector<ReportSectionJson> list = sections();
    std::stable_sort(list.begin(), list.end(), [](const ReportSectionJson &a, const ReportSectionJson &b) {
        return a.order < b.order;
    });
    if (call.json()) {
        json doc = json::object();
        for (const ReportSectionJson &s : list)
            doc[u8(s.title)] = s.data ? s.data() : json{{"text", u8(capture(s.print))}};
        print_json(doc);
        return kExitOk;
    }
    for (const ReportSectionJson &s : list) {
        out("== %s ==\n", s.title);
        std::fflush(stdout);
        s.print();
        std::fflush(stdout);
        out("\n");
    }
    return kExitOk;
}

} // namespace

std::string Call::value(const std::string &name) const {
    auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

const char *Call::machine() const {
    auto it = options.find("--machine");
    return it == options.end() || it->second.empty() ? nullptr : it->second.c_str();
}

void Call::usage(const std::string &problem) const {
    throw UsageError("usage: zcadmin " + command + ": " + problem + " (see zcadmin " + command + " --help)");
}

int Call::fail(const std::string &object, const std::string &reason) const {
    err("zcadmin: %s%s%s: %s\n", command.c_str(), object.empty() ? "" : " ", object.c_str(), reason.c_str());
    return kExitFailed;
}

// The text of a code with the code once: some texts already hold it.
static std::string code_text(unsigned long code) {
    std::string t = error_text(code);
    if (t.find(std::to_string(code)) != std::string::npos) return t;
    return t + " (error " + std::to_string(code) + ")";
}

int Call::fail_code(const std::string &object, unsigned long code) const {
    return fail(object, code_text(code));
}

bool Call::confirm(const std::string &question) const {
    if (flag("--yes")) return true;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!in || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode))
        usage("not run from a console: give --yes to " + question);
    err("%s? [y/N] ", question.c_str());
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) answer[0] = '\0';
    if (answer[0] == 'y' || answer[0] == 'Y') return true;
    err("zcadmin: %s: not confirmed, nothing changed\n", command.c_str());
    return false;
}

bool register_command(const Command &cmd) {
    commands().push_back(cmd);
    return true;
}

bool register_family(const Family &family) {
    families().push_back(family);
    return true;
}

bool register_report_section(const ReportSection &section) {
    sections().push_back({section.order, section.title, section.print, nullptr});
    return true;
}

bool register_report_section_json(const ReportSectionJson &section) {
    sections().push_back(section);
    return true;
}

std::string take_option(Args &args, const std::string &name) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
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
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

unsigned long parse_u32(const std::string &text, const char *what) {
    const char *s = text.c_str();
    int base = 10;
    if (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s) throw UsageError(std::string("not a number: '") + text + "' (" + what + ")");
    unsigned long long v = 0;
    for (; *s; ++s) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else throw UsageError(std::string("not a number: '") + text + "' (" + what + ")");
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) throw UsageError(std::string(what) + " out of range: '" + text + "'");
    }
    return static_cast<unsigned long>(v);
}

std::string error_text(unsigned long code) {
    char buf[512];
    // Network-management codes (2100-2999) have their own texts.
    std::string t = code >= 2100 && code <= 2999 ? varuzav_get_lanman_error_string(buf, sizeof buf, code)
                                                 : varuzav_get_error_string(buf, sizeof buf, code);
    while (!t.empty() && (t.back() == '.' || t.back() == ' ' || t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    return t;
}

std::string hresult_text(long hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
    unsigned long code = static_cast<unsigned long>(hr);
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) code = static_cast<unsigned long>(HRESULT_CODE(hr));
    std::string t = error_text(code);
    return t.empty() ? std::string(hex) : t + " (" + hex + ")";
}

int fail(const std::string &what, unsigned long code) {
    err("zcadmin: %s: %s\n", what.c_str(), code_text(code).c_str());
    return kExitFailed;
}

} // namespace zc

ZC_REGISTER_FAMILY("report", "what the library knows, section by section",
                   {{"", "", "what the library knows, section by section", 0, 0, {zc::kOptJson},
                     zc::run_report}});

// varuzav.dll is delay-loaded: loaded here first, so that a missing or
// broken DLL gives a message instead of a failed first call.
static bool library_loaded() {
    if (LoadLibraryA("varuzav.dll")) return true;
    DWORD e = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, text, sizeof text,
                   nullptr);
    std::string reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty()) reason = "error " + std::to_string(e);
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir = self;
    size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    std::fprintf(stderr, "zcadmin: varuzav.dll cannot be loaded (it belongs in %s): %s\n", dir.c_str(),
                 reason.c_str());
    return false;
}

int main(int argc, char **argv) {
    if (!library_loaded()) return zc::kExitDllMissing;
    zc::Args args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") {
        std::fflush(stdout);
        return varuzav_print_verid() < 0 ? zc::kExitFailed : zc::kExitOk;
    }
    if (args.empty() || zc::is_help(args[0]) || args[0] == "help") {
        zc::print_usage(args.empty());
        return args.empty() ? zc::kExitUsage : zc::kExitOk;
    }
    std::string name = args[0];
    try {
        return zc::run_line(argc, argv);
    } catch (const zc::UsageError &e) {
        std::string m = e.what();
        if (m.compare(0, 6, "usage:") == 0) zc::err("%s\n", m.c_str());
        else zc::err("usage: zcadmin %s: %s\n", name.c_str(), m.c_str());
        return zc::kExitUsage;
    } catch (const std::exception &e) {
        zc::err("zcadmin: %s: %s\n", name.c_str(), e.what());
        return zc::kExitFailed;
    }
}
