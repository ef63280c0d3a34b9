#include "install_inputs.h"
#include <cctype>
#include <vector>

namespace zcmsica {

namespace {

std::string trimmed(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool lower_equal(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool has_control(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A full path to a folder: a drive's folder (C:\x) or a share's (\\s\sh\x),
// never a drive's or a share's root, no relative part.
bool full_folder_path(const std::string &p) {
    if (p.size() >= 260 || has_control(p) || p.find('/') != std::string::npos) return false;
    size_t first;
    if (p.size() > 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\') {
        first = 3;
    } else if (p.compare(0, 2, "\\\\") == 0) {
        size_t server_end = p.find('\\', 2);
        if (server_end == std::string::npos || server_end == 2) return false;
        size_t share_end = p.find('\\', server_end + 1);
        if (share_end == std::string::npos || share_end == server_end + 1) return false;
        first = share_end + 1;
    } else {
        return false;
    }
    if (first >= p.size()) return false;
    size_t i = first;
    while (i <= p.size()) {
        size_t sep = p.find('\\', i);
        std::string name = p.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
        if (name.empty() || name == "." || name == ".." || name.find_first_of("<>:\"|?*") != std::string::npos ||
            name.back() == ' ' || name.back() == '.')
            return false;
        if (sep == std::string::npos) break;
        i = sep + 1;
    }
    return true;
}

// DOMAIN\name, both parts present and no second separator.
bool qualified_name(const std::string &s) {
    size_t slash = s.find('\\');
    return slash != std::string::npos && slash > 0 && slash + 1 < s.size() &&
           s.find('\\', slash + 1) == std::string::npos && !has_control(s);
}

} // namespace

bool inputs_from(const ActionData &props, InstallInputs *in, std::string *why) {
    std::string target = trimmed(value_of(props, "target"));
    while (target.size() > 3 && target.back() == '\\') target.pop_back();
    if (!full_folder_path(target)) {
        *why = "INSTALLDIR must be a full path to a folder (not a drive's or a share's root): \"" + target + "\"";
        return false;
    }
    in->target = target;

    std::string group = trimmed(value_of(props, "group"));
    std::string fallback = trimmed(value_of(props, "fallback_group"));
    if (!group.empty()) in->group = group;
    if (!fallback.empty()) in->fallback_group = fallback;
    if (has_control(in->group) || in->group.size() > 256) {
        *why = "ZCGROUP is not a group name";
        return false;
    }
    if (has_control(in->fallback_group) || in->fallback_group.size() > 256) {
        *why = "ZCFALLBACKGROUP is not a group name";
        return false;
    }

    std::string account = trimmed(value_of(props, "account"));
    if (account.empty()) {
        std::string user = trimmed(value_of(props, "logon_user"));
        if (user.empty() || user.find('\\') != std::string::npos) {
            *why = "ZCACCOUNT is not given and the user running the install cannot be named";
            return false;
        }
        account = ".\\" + user;
    }
    if (!qualified_name(account) || account.size() > 256) {
        *why = "ZCACCOUNT must name the account with its domain (DOMAIN\\user, .\\user for this machine): \"" + account +
               "\"";
        return false;
    }
    in->account = account;

    std::string services = trimmed(value_of(props, "services"));
    if (services.empty() || lower_equal(services, "yes") || services == "1") {
        in->services = true;
    } else if (lower_equal(services, "no") || services == "0") {
        in->services = false;
    } else {
        *why = "ZCSERVICES must be yes or no: \"" + services + "\"";
        return false;
    }

    std::string shortcuts = trimmed(value_of(props, "shortcuts"));
    if (shortcuts.empty() || lower_equal(shortcuts, "all")) {
        in->shortcuts = "all";
    } else if (lower_equal(shortcuts, "none")) {
        in->shortcuts = "none";
    } else {
        size_t i = 0;
        while (i <= shortcuts.size()) {
            size_t comma = shortcuts.find(',', i);
            std::string label = trimmed(shortcuts.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
            bool known = false;
            for (const char *l : kShortcutLabels) known = known || label == l;
            if (!known) {
                *why = "ZCSHORTCUTS names an unknown shortcut \"" + label +
                       "\" (all, none, or of: Zelcor Admin, Configuration Doctor, Sample Data)";
                return false;
            }
            if (comma == std::string::npos) break;
            i = comma + 1;
        }
        in->shortcuts = shortcuts;
    }
    return true;
}

} // namespace zcmsica
