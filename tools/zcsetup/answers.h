// The answers of an unattended install: what the pages would have asked a
// user. Read from a text of "key = value" lines (an INI file's sections are
// accepted and ignored); pure logic, no platform calls.
#pragma once
#include <string>
#include <vector>

namespace zcsetup {

struct Answers {
    // Component and shortcut names; "all" (the default) or "none" become
    // the flags below, otherwise the names listed.
    bool all_components = true;
    std::vector<std::string> components;
    bool all_shortcuts = true;
    std::vector<std::string> shortcuts;
    // The product's services registered and started (their programs are
    // part of the payload).
    bool services = true;
    std::string start_menu_folder = "Zelcor";
    std::string admin_start_menu_folder = "Zelcor\\Administration";
    // The product group to create, and the group to go on with when the
    // platform cannot create it.
    std::string group = "zelcor";
    std::string fallback_group = "BUILTIN\\Administrators";
    // The service account, DOMAIN\user ("." for this machine); empty: the
    // user running the install.
    std::string account;
    // The account's password; has_password false: read from standard input.
    bool has_password = false;
    std::string password;

    // Overwrites the password in memory.
    void wipe_password();
};

// Parses text into *out (which starts with the defaults). Errors are "line
// N: ..." texts; the answer is true when there were none. A password never
// appears in an error.
bool parse_answers(const std::string &text, Answers *out, std::vector<std::string> *errors);

// A comma-separated list: items trimmed, empty items dropped.
std::vector<std::string> split_list(const std::string &text);

// DOMAIN\user into its parts: false when the text has no backslash or an
// empty part.
bool split_account(const std::string &account, std::string *domain, std::string *user);

// A relative path that stays below its folder: no drive, no leading
// separator, no empty, "." or ".." step.
bool stays_below(const std::string &rel);

// True when name is among list, ignoring letter case.
bool contains_name(const std::vector<std::string> &list, const std::string &name);

} // namespace zcsetup
