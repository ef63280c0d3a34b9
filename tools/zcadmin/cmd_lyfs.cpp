// zcadmin lyfs list|get|set|default|del over the file-system driver's
// parameters (current values, installed values and built-in defaults).
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <vector>

namespace {

struct Row {
    int index;
    const char *name;
};

#define ZC_LYFS_ROW_(index, name, type, number, text, install) {index, name},
const Row kRows[] = {NTREGY_LYFS_PARAM_TABLE(ZC_LYFS_ROW_)};
#undef ZC_LYFS_ROW_

const Row &find_row(const std::string &key) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    for (const Row &r : kRows) {
        if (numeric ? (key.size() <= 6 && std::stoi(key) == r.index) : _stricmp(r.name, key.c_str()) == 0)
            return r;
    }
    throw zc::UsageError("no driver parameter '" + key + "' (see zcadmin lyfs list)");
}

bool is_number(int index) {
    DWORD t = ntregy_get_lyfs_datatype(index);
    return t == REG_DWORD || t == REG_DWORD_BIG_ENDIAN;
}

std::string format(int index, const std::vector<char> &v) {
    if (is_number(index)) {
        DWORD n;
        std::memcpy(&n, v.data(), 4);
        return std::to_string(n);
    }
    return "\"" + std::string(v.data()) + "\"";
}

typedef LONG (*reader)(int, void *, DWORD, const char *);

// Reads a current or installed value of any length (zero-padded).
LONG read_value(reader read, int index, const char *machine, std::vector<char> *out) {
    DWORD size = is_number(index) ? 4 : 256;
    for (;;) {
        std::vector<char> buf(size + 1, 0);
        LONG rc = read(index, buf.data(), size, machine);
        if (rc == ERROR_MORE_DATA && size < (1u << 24)) {
            size *= 8;
            continue;
        }
        if (rc == ERROR_SUCCESS) *out = std::move(buf);
        return rc;
    }
}

std::string shown(reader read, int index, const char *machine) {
    std::vector<char> v;
    LONG rc = read_value(read, index, machine, &v);
    if (rc == ERROR_SUCCESS) return format(index, v);
    if (rc == ERROR_FILE_NOT_FOUND) return "-";
    return "(error " + std::to_string(rc) + ")";
}

std::string default_text(int index) {
    std::vector<char> v(256, 0);
    if (ntregy_get_default_param(index, v.data(), static_cast<DWORD>(v.size() - 1)) != 0) return "?";
    return format(index, v);
}

using zc::machine_or_null;

int lyfs_list(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (!args.empty()) throw zc::UsageError("lyfs list [--machine NAME]");
    const char *m = machine_or_null(machine);
    std::printf("%-5s %-24s %-6s %-7s %-26s %-16s %s\n", "index", "value name", "type", "install",
                "default", "current", "installed");
    for (const Row &r : kRows) {
        std::printf("%-5d %-24s %-6s %-7s %-26s %-16s %s\n", r.index, r.name,
                    is_number(r.index) ? "number" : "string",
                    ntregy_should_install_default_lyfs_param(r.index) ? "yes" : "no",
                    default_text(r.index).c_str(), shown(ntregy_get_lyfs_param, r.index, m).c_str(),
                    shown(ntregy_get_installed_lyfs_param, r.index, m).c_str());
    }
    return 0;
}

int lyfs_get(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    bool installed = zc::take_flag(args, "--installed");
    if (args.size() != 1) throw zc::UsageError("lyfs get NAME-or-INDEX [--installed] [--machine NAME]");
    const Row &r = find_row(args[0]);
    std::vector<char> v;
    LONG rc = read_value(installed ? ntregy_get_installed_lyfs_param : ntregy_get_lyfs_param, r.index,
                         machine_or_null(machine), &v);
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("read ") + r.name, static_cast<unsigned long>(rc));
    std::printf("%s\n", format(r.index, v).c_str());
    return 0;
}

int lyfs_set(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (args.size() != 2) throw zc::UsageError("lyfs set NAME-or-INDEX VALUE [--machine NAME]");
    const Row &r = find_row(args[0]);
    LONG rc;
    if (is_number(r.index)) {
        DWORD n = zc::parse_u32(args[1], "number");
        rc = ntregy_set_lyfs_param(r.index, reinterpret_cast<const void *>(static_cast<ULONG_PTR>(n)),
                                   machine_or_null(machine));
    } else {
        rc = ntregy_set_lyfs_param(r.index, args[1].c_str(), machine_or_null(machine));
    }
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("write ") + r.name, static_cast<unsigned long>(rc));
    return 0;
}

int lyfs_default(zc::Args &args) {
    std::string machine = zc::take_option(args, "--machine");
    if (args.size() != 1) throw zc::UsageError("lyfs default NAME-or-INDEX [--machine NAME]");
    const Row &r = find_row(args[0]);
    LONG rc = ntregy_default_lyfs_param(r.index, machine_or_null(machine));
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("write the default of ") + r.name, static_cast<unsigned long>(rc));
    return 0;
}

int lyfs_del(zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("lyfs del NAME-or-INDEX   (this machine only)");
    const Row &r = find_row(args[0]);
    LONG rc = ntregy_del_lyfs_param(r.index);
    if (rc != ERROR_SUCCESS) return zc::fail(std::string("delete ") + r.name, static_cast<unsigned long>(rc));
    return 0;
}

int cmd_lyfs(const zc::Args &in) {
    zc::Args args = in;
    if (args.empty()) throw zc::UsageError("lyfs needs list, get, set, default or del");
    std::string sub = args[0];
    args.erase(args.begin());
    if (sub == "list") return lyfs_list(args);
    if (sub == "get") return lyfs_get(args);
    if (sub == "set") return lyfs_set(args);
    if (sub == "default") return lyfs_default(args);
    if (sub == "del") return lyfs_del(args);
    throw zc::UsageError("unknown lyfs command '" + sub + "'");
}

} // namespace

ZC_REGISTER_COMMAND("lyfs",
                    "lyfs list [--machine NAME]   (type, default, current and installed values)\n"
                    "lyfs get NAME-or-INDEX [--installed] [--machine NAME]\n"
                    "lyfs set NAME-or-INDEX VALUE [--machine NAME]\n"
                    "lyfs default NAME-or-INDEX [--machine NAME]\n"
                    "lyfs del NAME-or-INDEX",
                    cmd_lyfs);
