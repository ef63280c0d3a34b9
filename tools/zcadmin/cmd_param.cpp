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

const char *type_name(DWORD type) {
    switch (type) {
    case REG_SZ: return "string";
    case REG_DWORD: return "number";
    case REG_MULTI_SZ: return "multi-string";
    default: return "?";
    }
}

// A row by index or by value name (letter case ignored). A name held by two
// rows (one per hive) must be given by index.
const Row &find_row(const std::string &key) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
        if (key.size() > 6) throw zc::UsageError("no parameter with index " + key);
        int index = std::stoi(key);
        for (const Row &r : kRows)
            if (r.index == index) return r;
        throw zc::UsageError("no parameter with index " + key + " (see zcadmin param list)");
    }
    const Row *found = nullptr;
    for (const Row &r : kRows) {
        if (_stricmp(r.name, key.c_str()) != 0) continue;
        if (found)
            throw zc::UsageError(key + " is a parameter in both hives: give index " +
                                 std::to_string(found->index) + " or " + std::to_string(r.index));
        found = &r;
    }
    if (!found) throw zc::UsageError("no parameter named '" + key + "' (see zcadmin param list)");
    return *found;
}

// Reads a parameter of any length: 0 with its bytes (zero-padded), or the error.
LONG read_param(const Row &row, const char *machine, std::vector<char> *out) {
    DWORD size = row.type == REG_DWORD ? 4 : 256;
    for (;;) {
        std::vector<char> buf(size + 2, 0);
        LONG rc = ntregy_get_param(row.index, size, buf.data(), machine);
        if (rc == ERROR_MORE_DATA && size < (1u << 24)) {
            size *= 8;
            continue;
        }
        if (rc == ERROR_SUCCESS) *out = std::move(buf);
        return rc;
    }
}

std::string format_value(const Row &row, const std::vector<char> &v) {
    char tmp[48];
    switch (row.type) {
    case REG_DWORD: {
        DWORD n;
        std::memcpy(&n, v.data(), 4);
        std::snprintf(tmp, sizeof tmp, "%lu (0x%lx)", n, n);
        return tmp;
    }
    case REG_MULTI_SZ: {
        std::string s;
        for (size_t i = 0; i + 2 < v.size() && v[i];) {
            std::string one(v.data() + i);
            if (!s.empty()) s += ' ';
            s += "\"" + one + "\"";
            i += one.size() + 1;
        }
        return s.empty() ? "(empty list)" : s;
    }
    default:
        return "\"" + std::string(v.data()) + "\"";
    }
}

// The value in the row's form from the arguments; UsageError before anything
// is written.
std::vector<char> parse_value(const Row &row, const zc::Args &values, bool empty_list) {
    std::vector<char> data;
    if (row.type == REG_DWORD) {
        if (values.size() != 1) throw zc::UsageError(std::string(row.name) + " takes one NUMBER");
        DWORD n = zc::parse_u32(values[0], "number");
        data.resize(4);
        std::memcpy(data.data(), &n, 4);
    } else if (row.type == REG_SZ) {
        if (values.size() != 1) throw zc::UsageError(std::string(row.name) + " takes one TEXT");
        data.assign(values[0].begin(), values[0].end());
        data.push_back(0);
    } else {
        if (empty_list ? !values.empty() : values.empty())
            throw zc::UsageError(std::string(row.name) +
                                 " takes one or more strings (or --empty for the empty list)");
        for (const std::string &s : values) {
            if (s.empty()) throw zc::UsageError("a multi-string cannot hold an empty string");
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(0);
    }
    return data;
}

using zc::machine_or_null;

int param_list(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (!args.empty()) throw zc::UsageError("param list [--machine NAME]");
    std::printf("%-5s %-34s %-8s %-13s %s\n", "index", "value name", "hive", "type", "value");
    for (const Row &r : kRows) {
        std::vector<char> v;
        LONG rc = read_param(r, machine_or_null(machine), &v);
        std::string shown = rc == ERROR_SUCCESS ? format_value(r, v)
                            : rc == ERROR_FILE_NOT_FOUND ? std::string()
                            : "(error " + std::to_string(rc) + ")";
        std::printf("%-5d %-34s %-8s %-13s %s\n", r.index, r.name,
                    r.hive == NTREGY_HIVE_USER ? "user" : "machine", type_name(r.type), shown.c_str());
    }
    return 0;
}

int param_get(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (args.size() != 1) throw zc::UsageError("param get NAME-or-INDEX [--machine NAME]");
    const Row &row = find_row(args[0]);
    std::vector<char> v;
    LONG rc = read_param(row, machine_or_null(machine), &v);
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("read ") + row.name, static_cast<unsigned long>(rc));
    std::printf("%s\n", format_value(row, v).c_str());
    return 0;
}

int param_set(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    bool empty_list = zc::take_flag(args, "--empty");
    if (args.empty()) throw zc::UsageError("param set NAME-or-INDEX VALUE... [--machine NAME]");
    const Row &row = find_row(args[0]);
    if (empty_list && row.type != REG_MULTI_SZ) throw zc::UsageError("--empty is for multi-strings");
    std::vector<char> data = parse_value(row, zc::Args(args.begin() + 1, args.end()), empty_list);
    LONG rc = ntregy_set_param(row.index, data.data(), machine_or_null(machine));
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("write ") + row.name, static_cast<unsigned long>(rc));
    return 0;
}

int param_del(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (args.size() != 1) throw zc::UsageError("param del NAME-or-INDEX [--machine NAME]");
    const Row &row = find_row(args[0]);
    LONG rc = ntregy_del_param(row.index, machine_or_null(machine));
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("delete ") + row.name, static_cast<unsigned long>(rc));
    return 0;
}

int cmd_param(const zc::Args &in) {
    zc::Args args = in;
    if (args.empty()) throw zc::UsageError("param needs list, get, set or del");
    std::string sub = args[0];
    args.erase(args.begin());
    if (sub == "list") return param_list(args);
    if (sub == "get") return param_get(args);
    if (sub == "set") return param_set(args);
    if (sub == "del") return param_del(args);
    throw zc::UsageError("unknown param command '" + sub + "'");
}

void report_parameters() {
    std::printf("admins are privileged:     %s\n", ntregy_admins_are_privileged() ? "yes" : "no");
    std::printf("product group privileged:  %s\n", ntregy_zcgroup_is_privileged() ? "yes" : "no");
    int shown = 0;
    for (const Row &r : kRows) {
        std::vector<char> v;
        if (read_param(r, nullptr, &v) != ERROR_SUCCESS) continue;
        std::printf("%-2d %-32s %s\n", r.index, r.name, format_value(r, v).c_str());
        ++shown;
    }
    if (!shown) std::printf("(no parameters are set)\n");
}

} // namespace

ZC_REGISTER_COMMAND("param",
                    "param list [--machine NAME]\n"
                    "param get NAME-or-INDEX [--machine NAME]\n"
                    "param set NAME-or-INDEX VALUE... [--empty] [--machine NAME]   "
                    "(numbers decimal or 0x hex; multi-strings as separate arguments)\n"
                    "param del NAME-or-INDEX [--machine NAME]",
                    cmd_param);
ZC_REGISTER_REPORT(20, "parameters", report_parameters);
