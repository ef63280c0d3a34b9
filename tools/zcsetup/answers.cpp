#include "answers.h"
#include <cctype>
#include <cstring>

namespace zcsetup {

namespace {

// The longest value a key takes: the library's text buffers hold 260 bytes
// for names and paths, 1024 for command lines.
constexpr size_t kMaxValue = 1023;
constexpr size_t kMaxName = 259;

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A value in double quotes keeps its spaces; the quotes go.
std::string unquote(const std::string &v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

enum class Kind { kList, kName, kAccount, kPassword, kYesNo };

struct Key {
    const char *name;
    Kind kind;
};

const Key kKeys[] = {
    {"components", Kind::kList},          {"shortcuts", Kind::kList},
    {"start_menu_folder", Kind::kName},   {"admin_start_menu_folder", Kind::kName},
    {"group", Kind::kName},               {"fallback_group", Kind::kName},
    {"account", Kind::kAccount},          {"password", Kind::kPassword},
    {"services", Kind::kYesNo},
};

const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// A step's base name (up to its first dot, trailing spaces gone) is a
// device: CON, NUL, COM1 to COM9, LPT1 to LPT9 and the like.
bool device_step(const std::string &step) {
    std::string base = lower(step.substr(0, step.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char *d : kDevices)
        if (base == lower(d)) return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// What is wrong with one step of a path (a folder's name), or empty.
std::string check_step(const std::string &step) {
    if (step.empty()) return "an empty folder name (two separators in a row)";
    if (step == "." || step == "..") return "a \"" + step + "\" step (the folder must stay where it is put)";
    for (char c : step) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32) return "a control character in \"" + step + "\"";
        if (std::strchr("/:*?\"<>|", c))
            return std::string("the character ") + c + " in \"" + step + "\" (a folder name cannot hold it)";
    }
    if (step.front() == ' ' || step.back() == ' ')
        return "leading or trailing spaces in the folder name \"" + step + "\"";
    if (step.back() == '.') return "a trailing dot in the folder name \"" + step + "\"";
    if (device_step(step)) return "\"" + step + "\" is a device name, not a folder name";
    return "";
}

// Each step of rel (backslash-separated) checked in turn.
std::string check_steps(const std::string &rel) {
    size_t i = 0;
    while (true) {
        size_t sep = rel.find('\\', i);
        std::string why = check_step(rel.substr(i, sep == std::string::npos ? std::string::npos : sep - i));
        if (!why.empty()) return why;
        if (sep == std::string::npos) return "";
        i = sep + 1;
    }
}

void set_list(const std::string &value, bool *all, std::vector<std::string> *names) {
    std::string v = lower(value);
    *all = v == "all";
    names->clear();
    if (*all || v == "none") return;
    *names = split_list(value);
}

} // namespace

void Answers::wipe_password() {
    volatile char *p = password.empty() ? nullptr : &password[0];
    for (size_t i = 0; p && i < password.size(); ++i) p[i] = 0;
    password.clear();
}

std::vector<std::string> split_list(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t comma = text.find(',', i);
        std::string item = trim(text.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    return out;
}

bool contains_name(const std::vector<std::string> &list, const std::string &name) {
    for (const std::string &s : list)
        if (lower(s) == lower(name)) return true;
    return false;
}

std::string check_folder(const std::string &folder) {
    if (folder.empty()) return "no folder name";
    if (folder.size() >= 2 && folder[1] == ':') return "a drive (\"" + folder.substr(0, 2) + "\")";
    if (folder[0] == '\\' || folder[0] == '/') return "a leading separator";
    if (folder.back() == '\\' || folder.back() == '/') return "a trailing separator";
    return check_steps(folder);
}

std::string check_target(const std::string &t) {
    const std::string full = "the target must be a full path (X:\\folder or \\\\server\\share\\folder)";
    if (t.empty()) return full + ", not an empty text";
    if (t.find('/') != std::string::npos) return full + ": use backslashes, not /";
    std::string rest;       // below the root
    if (t.size() >= 2 && t[0] == '\\' && t[1] == '\\') {
        if (t.size() > 2 && (t[2] == '?' || t[2] == '.')) return full + ", not a device or \\\\?\\ path";
        size_t server_end = t.find('\\', 2);
        size_t share_end = server_end == std::string::npos ? server_end : t.find('\\', server_end + 1);
        if (server_end == std::string::npos || server_end == 2 || share_end == server_end + 1)
            return full + ": \"" + t + "\" names no share";
        if (share_end == std::string::npos || share_end + 1 == t.size())
            return "the target must be a folder below the share, not the share's root " + t;
        std::string why = check_steps(t.substr(2, share_end - 2));
        if (!why.empty()) return "the target's share: " + why;
        rest = t.substr(share_end + 1);
    } else {
        bool drive = t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]));
        if (!drive || t.size() < 3 || t[2] != '\\') return full + ", not \"" + t + "\"";
        rest = t.substr(3);
        if (rest.find_first_not_of('\\') == std::string::npos)
            return "the target must be a folder, not the drive's root " + t.substr(0, 3);
    }
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();     // one trailing separator is fine
    std::string why = check_steps(rest);
    return why.empty() ? "" : "the target holds " + why;
}

bool is_device_path(const std::string &path) {
    if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "\\\\?\\") == 0) return true;
    size_t slash = path.find_last_of("\\/:");
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return !last.empty() && device_step(last);
}

std::vector<std::string> check_choices(const Answers &a, const Catalogue &c) {
    std::vector<std::string> out;
    auto chosen_component = [&](const std::string &name) {
        return a.all_components || contains_name(a.components, name);
    };
    for (const std::string &name : a.components)
        if (!contains_name(c.components, name)) {
            std::string known;
            for (const std::string &k : c.components) known += (known.empty() ? "" : ", ") + k;
            out.push_back("unknown component \"" + name + "\" (the components are " + known + ")");
        }
    if (!c.components.empty() && !chosen_component(c.components[0]))
        out.push_back("the component \"" + c.components[0] + "\" is needed by every install" +
                      (a.components.empty() ? " (components = none leaves it out)" : " and is not among the components"));
    std::vector<std::string> labels;
    for (const Catalogue::Shortcut &s : c.shortcuts) labels.push_back(s.label);
    for (const std::string &name : a.shortcuts)
        if (!contains_name(labels, name)) out.push_back("unknown shortcut \"" + name + "\"");
    for (const Catalogue::Shortcut &s : c.shortcuts) {
        // Every shortcut ("all") goes with its component; one named alone
        // needs its component chosen.
        if (a.all_shortcuts || !contains_name(a.shortcuts, s.label) || chosen_component(s.component)) continue;
        out.push_back("the shortcut \"" + s.label + "\" belongs to the component \"" + s.component +
                      "\", which is not among the components");
    }
    return out;
}

bool parse_answers(const std::string &input, Answers *out, std::vector<std::string> *errors) {
    std::string text = input;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);     // a UTF-8 mark
    std::vector<std::string> seen;
    size_t before = errors->size();
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = trim(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        pos = eol == std::string::npos ? text.size() : eol + 1;
        ++number;
        std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') errors->push_back(where + "a section header without its closing ]");
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            errors->push_back(where + "not a key = value line");
            continue;
        }
        std::string key = lower(trim(line.substr(0, eq)));
        std::string value = unquote(trim(line.substr(eq + 1)));
        const Key *k = nullptr;
        for (const Key &c : kKeys)
            if (key == c.name) k = &c;
        if (!k) {
            errors->push_back(where + "unknown key \"" + key + "\"");
            continue;
        }
        if (contains_name(seen, key)) {
            errors->push_back(where + "\"" + key + "\" is given twice");
            continue;
        }
        seen.push_back(key);
        size_t limit = k->kind == Kind::kName || k->kind == Kind::kAccount ? kMaxName : kMaxValue;
        if (value.size() > limit) {
            errors->push_back(where + "the value of \"" + key + "\" is longer than " +
                              std::to_string(limit) + " characters");
            continue;
        }
        switch (k->kind) {
        case Kind::kList:
            if (key == "components") set_list(value, &out->all_components, &out->components);
            else set_list(value, &out->all_shortcuts, &out->shortcuts);
            break;
        case Kind::kName:
            if (value.empty()) {
                errors->push_back(where + "\"" + key + "\" needs a value");
                break;
            }
            if (key.find("folder") != std::string::npos) {
                std::string why = check_folder(value);
                if (!why.empty()) {
                    errors->push_back(where + "\"" + key + "\" must be a folder below the start menu: " + why);
                    break;
                }
            }
            if (key == "start_menu_folder") out->start_menu_folder = value;
            else if (key == "admin_start_menu_folder") out->admin_start_menu_folder = value;
            else if (key == "group") out->group = value;
            else out->fallback_group = value;
            break;
        case Kind::kAccount: {
            std::string d, u;
            if (!value.empty() && !split_account(value, &d, &u)) {
                errors->push_back(where + "the account must be DOMAIN\\user (\".\\user\" for this machine)");
                break;
            }
            out->account = value;
            break;
        }
        case Kind::kYesNo: {
            std::string v = lower(value);
            if (v == "yes" || v == "true" || v == "1") out->services = true;
            else if (v == "no" || v == "false" || v == "0") out->services = false;
            else errors->push_back(where + "\"" + key + "\" is yes or no");
            break;
        }
        case Kind::kPassword:
            out->wipe_password();
            out->password = value;
            out->has_password = true;
            break;
        }
        // The line's copy of a password goes too.
        if (k->kind == Kind::kPassword) {
            for (char &c : line) c = 0;
            for (char &c : value) c = 0;
        }
    }
    for (char &c : text) c = 0;
    return errors->size() == before;
}

} // namespace zcsetup
