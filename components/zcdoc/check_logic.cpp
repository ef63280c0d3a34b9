// The decisions of the component's checks. Pure logic.
#include "check_logic.h"

namespace zcdoc {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters alone, whatever the locale; other bytes come back unchanged.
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
    // A blank in a folder name does not end the program while an extension still follows:
    // C:\Program Files\a.exe -k gives C:\Program Files\a.exe. An ".exe" inside a longer word, as
    // in a.exec, is passed over.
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
        // close is an index into rest, while substr wants a count from index 1, hence the minus
        // one: in "C:\a.exe" -k the second quote is at 9, so 8 characters are taken. Without a
        // closing quote the whole remainder is the program.
        program = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        program = unquoted_program(rest);
    }
    // Leaving here also guarantees that program[0] exists for the tests below.
    if (program.empty()) return program;
    std::string root = system_root;
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    // Cuts 11 of the 12 matched characters, so the backslash stays as the separator:
    // \SystemRoot\System32\a.sys becomes C:\Windows\System32\a.sys. root has lost its own trailing
    // slashes, so none is doubled.
    if (starts_with_nocase(program, "\\SystemRoot\\")) return root + program.substr(11);
    if (starts_with_nocase(program, "%SystemRoot%")) return root + program.substr(12);
    if (starts_with_nocase(program, "\\??\\")) return program.substr(4);
    const bool drive = program.size() >= 2 && program[1] == ':';
    const bool rooted = program[0] == '\\' || program[0] == '/';
    if (drive || rooted) return program;
    return root + "\\" + program;
}

ServiceVerdict service_verdict(bool installed, unsigned long program_error, unsigned long start_type,
                               unsigned long state) {
    if (!installed) return ServiceVerdict::NotInstalled;
    // Tested before the state, since a service without its program could not be started anyway.
    if (program_error != 0) return ServiceVerdict::ProgramMissing;
    const unsigned long kAutoStart = 2, kStopped = 1;
    if (start_type == kAutoStart && state == kStopped) return ServiceVerdict::StoppedAutoStart;
    return ServiceVerdict::Fine;
}

namespace {
std::string trimmed(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (blank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (blank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}
} // namespace

VersionVerdict compare_recorded_version(const std::string &recorded, const std::string &installed) {
    const std::string r = trimmed(recorded), i = trimmed(installed);
    // Tested first: with both texts empty there is no version that could be recorded, so the
    // answer is LibraryUnknown and not NotRecorded.
    if (i.empty()) return VersionVerdict::LibraryUnknown;
    if (r.empty()) return VersionVerdict::NotRecorded;
    return r == i ? VersionVerdict::Agree : VersionVerdict::Differs;
}

bool split_service_account(const std::string &start_name, std::string *domain, std::string *user) {
    const std::string name = trimmed(start_name);
    // On this return *domain and *user keep whatever they held.
    if (name.empty() || starts_with_nocase(name, "LocalSystem") || starts_with_nocase(name, "NT AUTHORITY\\") ||
        starts_with_nocase(name, "NT SERVICE\\"))
        return false;
    size_t slash = name.find('\\');
    size_t at = name.find('@');
    // A backslash wins over an at sign: D\a@b splits into D and a@b. A bare name, or one with an
    // empty domain part, gets ".", the local machine.
    if (slash != std::string::npos) {
        *domain = name.substr(0, slash);
        *user = name.substr(slash + 1);
    } else if (at != std::string::npos) {
        *user = name.substr(0, at);
        *domain = name.substr(at + 1);
    } else {
        *domain = ".";
        *user = name;
    }
    if (domain->empty()) *domain = ".";
    return !user->empty();
}

bool logon_right_missing(bool builtin_account, bool service_running, int held) {
    // An answer other than 1 counts as not held, so a query that failed reads as a missing right.
    return !builtin_account && !service_running && held != 1;
}

std::vector<std::string> password_key_readers(bool has_dacl, const std::vector<AceFacts> &aces) {
    if (!has_dacl) return {"S-1-1-0"};
    // Reading the value, or taking the right to: the DACL or the owner.
    const unsigned long kReads = 0x0001 /* KEY_QUERY_VALUE */ | 0x00040000 /* WRITE_DAC */ |
                                 0x00080000 /* WRITE_OWNER */ | 0x80000000 /* GENERIC_READ */ |
                                 0x10000000 /* GENERIC_ALL */ | 0x02000000 /* MAXIMUM_ALLOWED */;
    std::vector<std::string> out;
    for (const AceFacts &a : aces) {
        // Denials are not weighed against grants, so a SID can be listed although another entry
        // denies it. Inherit-only entries say nothing about the key itself.
        if (!a.allow || a.inherit_only || !(a.mask & kReads)) continue;
        if (a.sid == "S-1-5-18" || a.sid == "S-1-5-32-544") continue;
        bool seen = false;
        for (const std::string &s : out) seen = seen || s == a.sid;
        if (!seen) out.push_back(a.sid);
    }
    return out;
}

TableVerdict table_verdict(const TableFacts &facts) {
    if (!facts.found) return TableVerdict::NotCreated;
    // Must come before the other facts: they were gathered by reading the table in the expected
    // layout.
    if (!facts.layout_ok) return TableVerdict::OtherLayout;
    // A change cut short leaves any structure behind; the library's
    // recovery empties the table whatever it holds.
    if (!facts.consistent) return TableVerdict::CutShort;
    if (!facts.structure_ok) return TableVerdict::Damaged;
    return TableVerdict::Fine;
}

FolderVerdict folder_access_verdict(const FolderFacts &facts, const std::string &group_sid) {
    if (!facts.exists) return FolderVerdict::Absent;
    if (facts.link) return FolderVerdict::Link;
    if (!facts.dacls_kept) return FolderVerdict::NotKept;
    if (!facts.read_ok) return FolderVerdict::Unreadable;
    if (!facts.has_dacl) return FolderVerdict::Granted;
    const unsigned long kFull = 0x1F01FF /* FILE_ALL_ACCESS */, kGenericAll = 0x10000000;
    bool granted = false;
    for (const AceFacts &a : facts.aces) {
        // Entries are matched by the group's own SID; rights its members get through other groups
        // do not count.
        if (a.sid != group_sid || a.inherit_only) continue;
        // A denial of any part of full control takes the grant back, as it
        // comes first in a list in canonical order.
        if (!a.allow && (a.mask & (kFull | kGenericAll))) return FolderVerdict::Missing;
        // One entry must hold the whole of 0x1F01FF; two entries that make it up between them do
        // not count. The loop goes on after a grant, as a later denial still turns the answer into
        // Missing.
        if (a.allow && a.to_children && ((a.mask & kFull) == kFull || (a.mask & kGenericAll))) granted = true;
    }
    return granted ? FolderVerdict::Granted : FolderVerdict::Missing;
}

} // namespace zcdoc
