// The steps' pure logic (no platform calls): names, the inputs as text,
// account and path rules.
#include "steps_logic.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "steps.h"

namespace zcsteps {

namespace {

struct Named {
    Step step;
    const char *name;
};
const Named kNames[] = {
    {Step::Administrator, "Administrator"},     {Step::Versions, "Versions"},
    {Step::DiskSpace, "DiskSpace"},             {Step::ProductRoot, "ProductRoot"},
    {Step::Group, "Group"},                     {Step::Account, "Account"},
    {Step::LogonRight, "LogonRight"},           {Step::PasswordTest, "PasswordTest"},
    {Step::Access, "Access"},                   {Step::Services, "Services"},
    {Step::Doctor, "Doctor"},                   {Step::Identity, "Identity"},
    {Step::RemoveServices, "RemoveServices"},   {Step::RevertDoctor, "RevertDoctor"},
    {Step::FlushSharedMemory, "FlushSharedMemory"}, {Step::RemovePrincipals, "RemovePrincipals"},
    {Step::RemoveProductKeys, "RemoveProductKeys"},
};

bool same_letters(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> split_commas(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t c = text.find(',', i);
        std::string item = text.substr(i, c == std::string::npos ? std::string::npos : c - i);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) out.push_back(item);
        if (c == std::string::npos) break;
        i = c + 1;
    }
    return out;
}

} // namespace

const char *step_name(Step step) {
    for (const Named &n : kNames)
        if (n.step == step) return n.name;
    return "";
}

bool step_from_name(const std::string &name, Step *out) {
    for (const Named &n : kNames)
        if (name == n.name) {
            if (out) *out = n.step;
            return true;
        }
    return false;
}

const std::vector<Step> &install_steps() {
    static const std::vector<Step> steps = {Step::ProductRoot, Step::Group,    Step::Account,
                                            Step::LogonRight,  Step::PasswordTest, Step::Access,
                                            Step::Services,    Step::Doctor,   Step::Identity};
    return steps;
}

const std::vector<Step> &uninstall_steps() {
    static const std::vector<Step> steps = {Step::RemoveServices, Step::RevertDoctor, Step::FlushSharedMemory,
                                            Step::RemovePrincipals, Step::RemoveProductKeys};
    return steps;
}

void Inputs::wipe() {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char *p = password.empty() ? nullptr : &password[0];
    for (size_t i = 0; p && i < password.size(); ++i) p[i] = '\0';
    password.clear();
}

bool Inputs::chosen(const char *component) const {
    for (const std::string &c : components)
        if (same_letters(c, component)) return true;
    return false;
}

std::string format_line(const std::string &name, const std::string &result) {
    std::string head = name.empty() ? "" : name + ":";
    if (head.size() < 28) head.resize(28, ' ');
    return head + " " + result;
}

bool split_account(const std::string &account, std::string *domain, std::string *user) {
    size_t slash = account.find('\\');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= account.size()) return false;
    if (account.find('\\', slash + 1) != std::string::npos) return false;
    *domain = account.substr(0, slash);
    *user = account.substr(slash + 1);
    return true;
}

bool stays_below(const std::string &rel) {
    if (rel.empty() || rel[0] == '\\' || rel[0] == '/' || rel.find(':') != std::string::npos) return false;
    size_t i = 0;
    while (i <= rel.size()) {
        size_t sep = rel.find_first_of("\\/", i);
        std::string part = rel.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
        if (part.empty() || part == "." || part == "..") return false;
        if (sep == std::string::npos) break;
        i = sep + 1;
    }
    return true;
}

std::string escape_field(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == ';' || c == '=' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool unescape_field(const std::string &text, std::string *out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) return false;
        }
        *out += text[i];
    }
    return true;
}

std::string inputs_to_data(const Inputs &in, bool with_password) {
    std::string comps;
    for (const std::string &c : in.components) comps += (comps.empty() ? "" : ",") + c;
    std::vector<std::pair<const char *, std::string>> fields = {
        {"target", in.target},
        {"group", in.group},
        {"fallbackgroup", in.fallback_group},
        {"account", in.account},
        {"services", in.services ? "1" : "0"},
        {"shortcuts", in.shortcuts ? "1" : "0"},
        {"startmenu", in.start_menu_folder},
        {"adminstartmenu", in.admin_start_menu_folder},
        {"components", comps},
        {"bytes", std::to_string(in.payload_bytes)},
    };
    std::string out;
    for (auto &f : fields) out += std::string(out.empty() ? "" : ";") + f.first + "=" + escape_field(f.second);
    if (with_password) out += ";password=" + escape_field(in.password);
    return out;
}

bool inputs_from_data(const std::string &data, Inputs *out, std::string *why) {
    Inputs in;
    // Each field up to an unescaped ';'.
    size_t i = 0;
    while (i < data.size()) {
        size_t end = i;
        while (end < data.size() && data[end] != ';') end += data[end] == '\\' ? 2 : 1;
        if (end > data.size()) end = data.size();
        std::string field = data.substr(i, end - i);
        i = end + 1;
        if (field.empty()) continue;
        size_t eq = std::string::npos;
        for (size_t k = 0; k < field.size(); k += field[k] == '\\' ? 2 : 1)
            if (field[k] == '=') {
                eq = k;
                break;
            }
        std::string name = eq == std::string::npos ? field : field.substr(0, eq), value;
        if (eq == std::string::npos || !unescape_field(field.substr(eq + 1), &value)) {
            *why = "the field \"" + (name == "password" ? name : name.substr(0, 64)) + "\" is malformed";
            return false;
        }
        auto flag = [&](bool *f) {
            if (value != "0" && value != "1") return false;
            *f = value == "1";
            return true;
        };
        bool ok = true;
        if (name == "target") in.target = value;
        else if (name == "group") in.group = value;
        else if (name == "fallbackgroup") in.fallback_group = value;
        else if (name == "account") in.account = value;
        else if (name == "password") in.password = value;
        else if (name == "services") ok = flag(&in.services);
        else if (name == "shortcuts") ok = flag(&in.shortcuts);
        else if (name == "startmenu") in.start_menu_folder = value;
        else if (name == "adminstartmenu") in.admin_start_menu_folder = value;
        else if (name == "components") in.components = split_commas(value);
        else if (name == "bytes") {
            ok = !value.empty() && value.size() <= 19 && value.find_first_not_of("0123456789") == std::string::npos;
            if (ok) in.payload_bytes = std::strtoull(value.c_str(), nullptr, 10);
        } else {
            *why = "the field \"" + name.substr(0, 64) + "\" is not known";
            return false;
        }
        // Wipe the copy of a password before anything else can see it.
        if (name == "password") {
            volatile char *p = value.empty() ? nullptr : &value[0];
            for (size_t k = 0; p && k < value.size(); ++k) p[k] = '\0';
        }
        if (!ok) {
            *why = "the field \"" + name + "\" has the value \"" + value + "\", not 0 or 1 or a number";
            return false;
        }
    }
    while (in.target.size() > 3 && (in.target.back() == '\\' || in.target.back() == '/')) in.target.pop_back();
    if (in.target.empty()) {
        *why = "the inputs name no target";
        return false;
    }
    *out = in;
    return true;
}

} // namespace zcsteps
