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

const char kKey[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\lyfs\\";

bool read_only(const Row &r) { return r.index == NTREGY_LYFS_XNSUFFIX; }

std::string where(const Row &r, bool installed = false) {
    return std::string(kKey) + (installed ? "InstallParameters\\" : "Parameters\\") + r.name;
}

const Row &find_row(const zc::Call &call, const std::string &key) {
    bool numeric = !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
    for (const Row &r : kRows) {
        if (numeric ? (key.size() <= 6 && std::stoi(key) == r.index) : _stricmp(r.name, key.c_str()) == 0)
            return r;
    }
    call.usage("no driver parameter '" + key + "' (see zcadmin lyfs list)");
}

void refuse_read_only(const zc::Call &call, const Row &r) {
    if (read_only(r))
        call.usage(std::string(r.name) + " is a read-only row: it is neither written, defaulted nor deleted here");
}

bool is_number(int index) {
    DWORD t = ntregy_get_lyfs_datatype(index);
    return t == REG_DWORD || t == REG_DWORD_BIG_ENDIAN;
}

DWORD number_of(const std::vector<char> &v) {
    DWORD n;
    std::memcpy(&n, v.data(), 4);
    return n;
}

std::string format(int index, const std::vector<char> &v) {
    if (is_number(index)) return std::to_string(number_of(v));
    return "\"" + std::string(v.data()) + "\"";
}

zc::json json_of(int index, const std::vector<char> &v) {
    if (is_number(index)) return number_of(v);
    return zc::u8(v.data());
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

struct Value {
    LONG rc;
    std::vector<char> data;
};

Value read(reader r, int index, const char *machine) {
    Value v;
    v.rc = read_value(r, index, machine, &v.data);
    return v;
}

std::string shown(int index, const Value &v, int *status) {
    if (v.rc == ERROR_SUCCESS) return format(index, v.data);
    if (v.rc == ERROR_FILE_NOT_FOUND) return "-";
    *status = zc::kExitFailed;
    return "(unreadable: " + zc::error_text(static_cast<unsigned long>(v.rc)) + ")";
}

zc::json json_value(int index, const Value &v) {
    return v.rc == ERROR_SUCCESS ? json_of(index, v.data) : zc::json(nullptr);
}

bool default_of(int index, std::vector<char> *v) {
    v->assign(256, 0);
    return ntregy_get_default_param(index, v->data(), static_cast<DWORD>(v->size() - 1)) == 0;
}

std::string default_text(int index) {
    std::vector<char> v;
    return default_of(index, &v) ? format(index, v) : "?";
}

std::string before_text(int index, const Value &v) {
    return v.rc == ERROR_SUCCESS ? format(index, v.data) : "not set";
}

int check_machine(const zc::Call &call, const std::string &object) {
    zc::OpenKey remote;
    HKEY h;
    LONG rc = zc::connect_hive(call.machine(), HKEY_LOCAL_MACHINE, remote, &h);
    return rc == ERROR_SUCCESS ? 0 : call.fail(object, zc::connect_failure(call.machine(), rc));
}

zc::json json_row(const Row &r, const Value &current, const Value &installed) {
    std::vector<char> d;
    return {{"index", r.index},
            {"name", r.name},
            {"type", is_number(r.index) ? "number" : "string"},
            {"read_only", read_only(r)},
            {"written_at_install", ntregy_should_install_default_lyfs_param(r.index) != 0},
            {"default", default_of(r.index, &d) ? json_of(r.index, d) : zc::json(nullptr)},
            {"current", json_value(r.index, current)},
            {"installed", json_value(r.index, installed)}};
}

int lyfs_list(zc::Call &call) {
    if (check_machine(call, "")) return zc::kExitFailed;
    const char *m = call.machine();
    int status = zc::kExitOk;
    zc::json rows = zc::json::array();
    char line[512];
    std::snprintf(line, sizeof line, "%-5s %-24s %-6s %-9s %-7s %-26s %-16s %s\n", "index", "value name",
                  "type", "access", "install", "default", "current", "installed (- not set)");
    std::string text = line;
    for (const Row &r : kRows) {
        Value cur = read(ntregy_get_lyfs_param, r.index, m), inst = read(ntregy_get_installed_lyfs_param, r.index, m);
        rows.push_back(json_row(r, cur, inst));
        std::snprintf(line, sizeof line, "%-5d %-24s %-6s %-9s %-7s %-26s %-16s %s\n", r.index, r.name,
                      is_number(r.index) ? "number" : "string", read_only(r) ? "read-only" : "write",
                      ntregy_should_install_default_lyfs_param(r.index) ? "yes" : "no",
                      default_text(r.index).c_str(), shown(r.index, cur, &status).c_str(),
                      shown(r.index, inst, &status).c_str());
        text += line;
    }
    if (call.json()) zc::print_json({{"parameters", rows}});
    else zc::out("%s", text.c_str());
    if (status != zc::kExitOk) call.fail("", "some values could not be read");
    return status;
}

int lyfs_get(zc::Call &call) {
    const Row &r = find_row(call, call.args[0]);
    if (check_machine(call, r.name)) return zc::kExitFailed;
    bool installed = call.flag("--installed");
    Value v = read(installed ? ntregy_get_installed_lyfs_param : ntregy_get_lyfs_param, r.index, call.machine());
    if (v.rc != ERROR_SUCCESS && v.rc != ERROR_FILE_NOT_FOUND)
        return call.fail_code(where(r, installed), static_cast<unsigned long>(v.rc));
    if (call.json()) {
        zc::json j = json_row(r, installed ? Value{ERROR_FILE_NOT_FOUND, {}} : v,
                              installed ? v : Value{ERROR_FILE_NOT_FOUND, {}});
        if (installed) j.erase("current");
        else j.erase("installed");
        j["set"] = v.rc == ERROR_SUCCESS;
        zc::print_json(j);
    } else if (v.rc == ERROR_SUCCESS) {
        zc::out("%s\n", format(r.index, v.data).c_str());
    } else if (!call.flag("--strict")) {
        zc::out("not set (default %s)\n", default_text(r.index).c_str());
    }
    if (v.rc != ERROR_SUCCESS && call.flag("--strict")) {
        call.fail(r.name, "not set (default " + default_text(r.index) + ")");
        return zc::kExitNotSet;
    }
    return zc::kExitOk;
}

int lyfs_set(zc::Call &call) {
    const Row &r = find_row(call, call.args[0]);
    refuse_read_only(call, r);
    DWORD n = 0;
    if (is_number(r.index)) {
        try {
            n = zc::parse_u32(call.args[1], "a number");
        } catch (const zc::UsageError &e) {
            call.usage(e.what());
        }
    }
    if (check_machine(call, r.name)) return zc::kExitFailed;
    Value old = read(ntregy_get_lyfs_param, r.index, call.machine());
    LONG rc = is_number(r.index)
                  ? ntregy_set_lyfs_param(r.index, reinterpret_cast<const void *>(static_cast<ULONG_PTR>(n)),
                                          call.machine())
                  : ntregy_set_lyfs_param(r.index, call.args[1].c_str(), call.machine());
    if (rc != ERROR_SUCCESS) return call.fail_code(where(r), static_cast<unsigned long>(rc));
    Value now = read(ntregy_get_lyfs_param, r.index, call.machine());
    zc::out("%s: %s -> %s\n", r.name, before_text(r.index, old).c_str(), before_text(r.index, now).c_str());
    return zc::kExitOk;
}

int lyfs_default(zc::Call &call) {
    const Row &r = find_row(call, call.args[0]);
    refuse_read_only(call, r);
    if (check_machine(call, r.name)) return zc::kExitFailed;
    Value old = read(ntregy_get_lyfs_param, r.index, call.machine());
    LONG rc = ntregy_default_lyfs_param(r.index, call.machine());
    if (rc != ERROR_SUCCESS) return call.fail_code(where(r), static_cast<unsigned long>(rc));
    Value now = read(ntregy_get_lyfs_param, r.index, call.machine());
    zc::out("%s: %s -> %s (the default)\n", r.name, before_text(r.index, old).c_str(),
            before_text(r.index, now).c_str());
    return zc::kExitOk;
}

int lyfs_del(zc::Call &call) {
    const Row &r = find_row(call, call.args[0]);
    refuse_read_only(call, r);
    Value old = read(ntregy_get_lyfs_param, r.index, nullptr);
    if (old.rc == ERROR_FILE_NOT_FOUND) return call.fail(r.name, "not set, nothing to remove (" + where(r) + ")");
    LONG rc = ntregy_del_lyfs_param(r.index);
    if (rc == ERROR_FILE_NOT_FOUND) return call.fail(r.name, "not set, nothing to remove (" + where(r) + ")");
    if (rc != ERROR_SUCCESS) return call.fail_code(where(r), static_cast<unsigned long>(rc));
    zc::out("removed: %s (was %s; the driver uses its default %s)\n", r.name, before_text(r.index, old).c_str(),
            default_text(r.index).c_str());
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY(
    "lyfs", "the file-system driver's parameters",
    {{"list", "", "type, access, default, current and installed value of every row", 0, 0,
      {zc::kOptMachine, zc::kOptJson}, lyfs_list},
     {"get", "NAME-or-INDEX", "the current value, or \"not set (default X)\"", 1, 1,
      {{"--installed", nullptr, "the value as installed instead"}, zc::kOptMachine, zc::kOptStrict,
       zc::kOptJson},
      lyfs_get},
     {"set", "NAME-or-INDEX VALUE", "writes the current value", 2, 2, {zc::kOptMachine}, lyfs_set},
     {"default", "NAME-or-INDEX", "writes the row's default as the current value", 1, 1, {zc::kOptMachine},
      lyfs_default},
     {"del", "NAME-or-INDEX", "deletes the current value (this machine only)", 1, 1, {}, lyfs_del}});
