// The answers of an unattended install: what the pages would have asked a
// user. Read from a text of "key = value" lines (an INI file's sections are
// accepted and ignored); pure logic, no platform calls.
#pragma once
#include <string>
#include <vector>
#include "steps_logic.h"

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

// DOMAIN\user into its parts, and a relative path that stays below its
// folder: the steps' rules.
using zcsteps::split_account;
using zcsteps::stays_below;
// True when name is among list, ignoring letter case.
bool contains_name(const std::vector<std::string> &list, const std::string &name);

// The install's target: empty when it is a full path to a folder (X:\dir or
// \\server\share\dir), else what is wrong with it.
std::string check_target(const std::string &target);

// A folder below the start menu (one or more names joined by backslashes):
// empty when it is one, else what is wrong with it.
std::string check_folder(const std::string &folder);

// True when the last step of path is a device name (NUL, CON, COM1, a name
// whose base is one such as "nul.txt") or path is in the device namespace.
bool is_device_path(const std::string &path);

// What the installer offers: its components (the first one is needed by
// every install) and its shortcuts with the component each belongs to.
struct Catalogue {
    std::vector<std::string> components;
    struct Shortcut {
        std::string label, component;
    };
    std::vector<Shortcut> shortcuts;
};

// The answers' choices against the catalogue: an unknown component or
// shortcut, the needed component left out, a shortcut whose component is
// left out. One text per problem; empty when the choices hold together.
std::vector<std::string> check_choices(const Answers &answers, const Catalogue &catalogue);

} // namespace zcsetup
