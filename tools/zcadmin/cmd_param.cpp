// zcadmin param list|get|set|del over the named parameter table, and the
// report's privilege switches and parameters that are set.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <vector>

namespace {

struct Row {
    int index;
    const char *name;
    int hive;
    DWORD type;
};

#define ZC_PARAM_ROW_(constant, index, name, hive, type) {index, name, hive, type},
const Row kRows[] = {NTREGY_PARAM_TABLE(ZC_PARAM_ROW_)};
#undef ZC_PARAM_ROW_

// Number rows whose value is a word of flags (shown with its hex form too).
bool is_flag_word(const Row &r) {
    return std::strcmp(r.name, "InstallConfiguration") == 0 || std::strcmp(r.name, "MiniDumpType") == 0;
}

const char *type_name(DWORD type) {
    switch (type) {
    case REG_SZ: return "string";
    case REG_DWORD: return "number";
    case REG_MULTI_SZ: return "multi-string";
    default: return "?";
    }
}

HKEY hive_of(const Row &r) { return r.hive == NTREGY_HIVE_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

std::string where(const Row &r) { return zc::product_root(hive_of(r)) + "\\" + r.name; }

// A row by index or by value name (letter case ignored). A name held by two
// rows (one per hive) must be given by index.
const Row &find_row(const zc::Call &call, const std::string &key) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
        if (key.size() <= 6) {
            int index = std::stoi(key);
            for (const Row &r : kRows)
                if (r.index == index) return r;
        }
        call.usage("no parameter with index " + key + " (see zcadmin param list)");
    }
    const Row *found = nullptr;
    for (const Row &r : kRows) {
        if (_stricmp(r.name, key.c_str()) != 0) continue;
        if (found)
            call.usage(key + " is a parameter in both hives: give index " + std::to_string(found->index) +
                       " or " + std::to_string(r.index));
        found = &r;
    }
    if (!found) call.usage("no parameter named '" + key + "' (see zcadmin param list)");
    return *found;
}

// A parameter as stored: set or not, of the row's type or not.
struct Stored {
    LONG rc = ERROR_FILE_NOT_FOUND;   // 0: set
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
    bool set() const { return rc == ERROR_SUCCESS; }
};

Stored read_stored(const Row &r, HKEY hive) {
    zc::RawValue v = zc::read_raw(hive, ntregy_get_common_key(), r.name);
    Stored s;
    s.rc = v.rc;
    s.type = v.type;
    s.data = std::move(v.data);
    return s;
}

// A string-like type for a string row (REG_EXPAND_SZ reads as a string).
bool type_fits(const Row &r, DWORD stored) {
    if (r.type == REG_SZ) return stored == REG_SZ || stored == REG_EXPAND_SZ;
    return r.type == stored;
}

std::string wrong_type(const Row &r, DWORD stored) {
    return "stored as " + zc::reg_type_name(stored) + ", this parameter is a" +
           (r.type == REG_DWORD ? " number" : r.type == REG_SZ ? " string" : " multi-string") + " (" +
           where(r) + ")";
}

std::vector<std::string> strings_of(const std::vector<unsigned char> &d) {
    std::vector<std::string> list;
    size_t i = 0;
    while (i < d.size() && d[i]) {
        const char *s = reinterpret_cast<const char *>(d.data() + i);
        size_t n = strnlen(s, d.size() - i);
        list.emplace_back(s, n);
        i += n + 1;
    }
    return list;
}

DWORD number_of(const std::vector<unsigned char> &d) {
    DWORD n = 0;
    std::memcpy(&n, d.data(), d.size() < 4 ? d.size() : 4);
    return n;
}

std::string text_of(const std::vector<unsigned char> &d) {
    return std::string(reinterpret_cast<const char *>(d.data()), strnlen(reinterpret_cast<const char *>(d.data()), d.size()));
}

std::string format_value(const Row &r, const Stored &s) {
    if (r.type == REG_DWORD) {
        DWORD n = number_of(s.data);
        return is_flag_word(r) ? zc::flag_word(n) : std::to_string(n);
    }
    if (r.type == REG_MULTI_SZ) {
        std::string out;
        for (const std::string &one : strings_of(s.data)) out += (out.empty() ? "\"" : " \"") + one + "\"";
        return out.empty() ? "(empty list)" : out;
    }
    return "\"" + text_of(s.data) + "\"";
}

zc::json json_value(const Row &r, const Stored &s) {
    if (!s.set() || !type_fits(r, s.type)) return nullptr;
    if (r.type == REG_DWORD) return number_of(s.data);
    if (r.type == REG_MULTI_SZ) {
        zc::json list = zc::json::array();
        for (const std::string &one : strings_of(s.data)) list.push_back(zc::u8(one));
        return list;
    }
    return zc::u8(text_of(s.data));
}

zc::json json_row(const Row &r, const Stored &s) {
    zc::json j = {{"index", r.index},
                  {"name", r.name},
                  {"hive", r.hive == NTREGY_HIVE_USER ? "user" : "machine"},
                  {"type", type_name(r.type)},
                  {"set", s.set()},
                  {"value", json_value(r, s)}};
    if (s.set() && !type_fits(r, s.type)) j["stored_type"] = zc::reg_type_name(s.type);
    if (!s.set() && s.rc != ERROR_FILE_NOT_FOUND) j["error"] = zc::u8(zc::error_text(static_cast<unsigned long>(s.rc)));
    return j;
}

// The value in the row's form from the arguments; a usage error before
// anything is written.
std::vector<char> parse_value(const zc::Call &call, const Row &row, const zc::Args &values, bool empty_list) {
    std::vector<char> data;
    if (row.type == REG_DWORD) {
        if (values.size() != 1) call.usage(std::string(row.name) + " takes one NUMBER");
        DWORD n;
        try {
            n = zc::parse_u32(values[0], "a number");
        } catch (const zc::UsageError &e) {
            call.usage(e.what());
        }
        data.resize(4);
        std::memcpy(data.data(), &n, 4);
    } else if (row.type == REG_SZ) {
        if (values.size() != 1) call.usage(std::string(row.name) + " takes one TEXT");
        data.assign(values[0].begin(), values[0].end());
        data.push_back(0);
    } else {
        if (empty_list ? !values.empty() : values.empty())
            call.usage(std::string(row.name) + " takes one or more strings (or --empty for the empty list)");
        for (const std::string &s : values) {
            if (s.empty()) call.usage("a multi-string cannot hold an empty string");
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(0);
    }
    return data;
}

// The hive to read the row from: this machine's, or the connected one.
struct Hives {
    zc::OpenKey machine_remote, user_remote;
    HKEY machine = HKEY_LOCAL_MACHINE, user = HKEY_CURRENT_USER;
    LONG user_rc = ERROR_SUCCESS;
    // Null for a user row when the other machine's user hive is out of reach.
    HKEY of(const Row &r) const {
        if (r.hive != NTREGY_HIVE_USER) return machine;
        return user_rc == ERROR_SUCCESS ? user : nullptr;
    }
};

// Connects to --machine's hives; 0 or the connection's error (the machine
// hive decides; a user hive that cannot be reached is read locally).
LONG connect(const zc::Call &call, Hives &h) {
    LONG rc = zc::connect_hive(call.machine(), HKEY_LOCAL_MACHINE, h.machine_remote, &h.machine);
    if (rc != ERROR_SUCCESS) return rc;
    h.user_rc = zc::connect_hive(call.machine(), HKEY_CURRENT_USER, h.user_remote, &h.user);
    return ERROR_SUCCESS;
}

// connect() and the row's hive; 0, or 1 after the failure message.
int reach(const zc::Call &call, Hives &h, const Row &row) {
    LONG rc = connect(call, h);
    if (rc == ERROR_SUCCESS && !h.of(row)) rc = h.user_rc;
    return rc == ERROR_SUCCESS ? 0 : call.fail(row.name, zc::connect_failure(call.machine(), rc) + " (user hive)");
}

int param_list(zc::Call &call) {
    Hives h;
    LONG rc = connect(call, h);
    if (rc != ERROR_SUCCESS) return call.fail("", zc::connect_failure(call.machine(), rc));
    int status = zc::kExitOk;
    zc::json rows = zc::json::array();
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "%-5s %-34s %-8s %-13s %s\n", "index", "value name", "hive", "type",
                  "value (- not set)");
    text += line;
    for (const Row &r : kRows) {
        if (!h.of(r)) {
            rows.push_back({{"index", r.index}, {"name", r.name}, {"hive", "user"}, {"type", type_name(r.type)},
                            {"set", nullptr}, {"value", nullptr}});
            std::snprintf(line, sizeof line, "%-5d %-34s %-8s %-13s (user hive: this machine only)\n", r.index,
                          r.name, "user", type_name(r.type));
            text += line;
            continue;
        }
        Stored s = read_stored(r, h.of(r));
        std::string shown;
        if (s.set()) shown = type_fits(r, s.type) ? format_value(r, s) : "(stored as " + zc::reg_type_name(s.type) + ")";
        else if (s.rc == ERROR_FILE_NOT_FOUND) shown = "-";
        else {
            shown = "(unreadable: " + zc::error_text(static_cast<unsigned long>(s.rc)) + ")";
            status = zc::kExitFailed;
        }
        rows.push_back(json_row(r, s));
        std::snprintf(line, sizeof line, "%-5d %-34s %-8s %-13s ", r.index, r.name,
                      r.hive == NTREGY_HIVE_USER ? "user" : "machine", type_name(r.type));
        text += line + shown + "\n";
    }
    if (call.json()) zc::print_json({{"parameters", rows}});
    else zc::out("%s", text.c_str());
    if (status != zc::kExitOk) call.fail("", "some parameters could not be read");
    return status;
}

int param_get(zc::Call &call) {
    const Row &row = find_row(call, call.args[0]);
    Hives h;
    if (reach(call, h, row)) return zc::kExitFailed;
    Stored s = read_stored(row, h.of(row));
    if (s.set() && !type_fits(row, s.type)) return call.fail(row.name, wrong_type(row, s.type));
    if (!s.set() && s.rc != ERROR_FILE_NOT_FOUND) return call.fail_code(where(row), static_cast<unsigned long>(s.rc));
    if (call.json()) zc::print_json(json_row(row, s));
    else if (s.set()) zc::out("%s\n", format_value(row, s).c_str());
    else if (!call.flag("--strict")) zc::out("not set\n");
    if (!s.set() && call.flag("--strict")) {
        call.fail(row.name, "not set");
        return zc::kExitNotSet;
    }
    return zc::kExitOk;
}

std::string before_text(const Row &r, const Stored &s) {
    if (!s.set()) return "not set";
    if (!type_fits(r, s.type)) return "(stored as " + zc::reg_type_name(s.type) + ")";
    return format_value(r, s);
}

int param_set(zc::Call &call) {
    const Row &row = find_row(call, call.args[0]);
    bool empty_list = call.flag("--empty");
    if (empty_list && row.type != REG_MULTI_SZ) call.usage("--empty is for multi-string parameters");
    std::vector<char> data = parse_value(call, row, zc::Args(call.args.begin() + 1, call.args.end()), empty_list);
    Hives h;
    if (reach(call, h, row)) return zc::kExitFailed;
    Stored old = read_stored(row, h.of(row));
    LONG rc = ntregy_set_param(row.index, data.data(), call.machine());
    if (rc != ERROR_SUCCESS) return call.fail_code(where(row), static_cast<unsigned long>(rc));
    Stored now = read_stored(row, h.of(row));
    zc::out("%s: %s -> %s\n", row.name, before_text(row, old).c_str(), before_text(row, now).c_str());
    return zc::kExitOk;
}

int param_del(zc::Call &call) {
    const Row &row = find_row(call, call.args[0]);
    Hives h;
    if (reach(call, h, row)) return zc::kExitFailed;
    Stored old = read_stored(row, h.of(row));
    if (!old.set() && old.rc == ERROR_FILE_NOT_FOUND)
        return call.fail(row.name, "not set, nothing to remove (" + where(row) + ")");
    if (!call.confirm("delete the parameter " + where(row))) return zc::kExitFailed;
    LONG rc = ntregy_del_param(row.index, call.machine());
    if (rc == ERROR_FILE_NOT_FOUND) return call.fail(row.name, "not set, nothing to remove (" + where(row) + ")");
    if (rc != ERROR_SUCCESS) return call.fail_code(where(row), static_cast<unsigned long>(rc));
    zc::out("removed: %s (was %s)\n", row.name, before_text(row, old).c_str());
    return zc::kExitOk;
}

void report_parameters() {
    zc::out("admins are privileged:     %s\n", ntregy_admins_are_privileged() ? "yes" : "no");
    zc::out("product group privileged:  %s\n", ntregy_zcgroup_is_privileged() ? "yes" : "no");
    int shown = 0;
    for (const Row &r : kRows) {
        Stored s = read_stored(r, hive_of(r));
        if (!s.set()) continue;
        zc::out("%-2d %-32s %s\n", r.index, r.name, before_text(r, s).c_str());
        ++shown;
    }
    if (!shown) zc::out("(no parameters are set)\n");
}

zc::json report_parameters_data() {
    zc::json set = zc::json::array();
    for (const Row &r : kRows) {
        Stored s = read_stored(r, hive_of(r));
        if (s.set()) set.push_back(json_row(r, s));
    }
    return {{"admins_are_privileged", ntregy_admins_are_privileged() != 0},
            {"product_group_privileged", ntregy_zcgroup_is_privileged() != 0},
            {"set", set}};
}

} // namespace

ZC_REGISTER_FAMILY("param", "the named parameter table (under the product root)",
                   {{"list", "", "every parameter with its hive, type and value", 0, 0,
                     {zc::kOptMachine, zc::kOptJson}, param_list},
                    {"get", "NAME-or-INDEX", "the parameter's value, or \"not set\"", 1, 1,
                     {zc::kOptMachine, zc::kOptStrict, zc::kOptJson}, param_get},
                    {"set", "NAME-or-INDEX VALUE...",
                     "writes the parameter (numbers decimal or 0x hex; a multi-string takes each "
                     "string as an argument)",
                     1, -1,
                     {zc::kOptMachine, {"--empty", nullptr, "the empty list (multi-string parameters)"}},
                     param_set},
                    {"del", "NAME-or-INDEX", "deletes the parameter", 1, 1, {zc::kOptMachine, zc::kOptYes},
                     param_del}});
ZC_REGISTER_REPORT_JSON(20, "parameters", report_parameters, report_parameters_data);
