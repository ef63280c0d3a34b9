// The decisions of the component's checks. Pure logic.
#include "check_logic.h"

namespace zcdoc {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(const std::string &s, const char *prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || lower(s[i]) != lower(prefix[i])) return false;
    return true;
}

// An unquoted program: the text up to the first ".exe" or ".sys" that ends
// the line or is followed by a blank, else up to the first blank.
std::string unquoted_program(const std::string &s) {
    for (size_t i = 0; i + 4 <= s.size(); ++i) {
        if (!starts_with_nocase(s.substr(i), ".exe") && !starts_with_nocase(s.substr(i), ".sys")) continue;
        if (i + 4 == s.size() || blank(s[i + 4])) return s.substr(0, i + 4);
    }
    size_t end = 0;
    while (end < s.size() && !blank(s[end])) ++end;
    return s.substr(0, end);
}

} // namespace

std::string service_program_path(const std::string &command, const std::string &system_root) {
    size_t start = 0;
    while (start < command.size() && blank(command[start])) ++start;
    std::string rest = command.substr(start);
    std::string program;
    if (!rest.empty() && rest[0] == '"') {
        size_t close = rest.find('"', 1);
        program = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        program = unquoted_program(rest);
    }
    if (program.empty()) return program;
    std::string root = system_root;
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    if (starts_with_nocase(program, "\\SystemRoot\\")) return root + program.substr(11);
    if (starts_with_nocase(program, "%SystemRoot%")) return root + program.substr(12);
    if (starts_with_nocase(program, "\\??\\")) return program.substr(4);
    const bool drive = program.size() >= 2 && program[1] == ':';
    const bool rooted = program[0] == '\\' || program[0] == '/';
    if (drive || rooted) return program;
    return root + "\\" + program;
}

} // namespace zcdoc
