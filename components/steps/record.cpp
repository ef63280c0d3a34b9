// The install record in the machine hive.
#include "record.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "admin_acl.h"

namespace zcsteps {

namespace {

constexpr REGSAM kView = KEY_WOW64_32KEY;
constexpr unsigned long kMaxLines = 100000;

struct RegKey {
    HKEY k = nullptr;
    ~RegKey() { if (k) RegCloseKey(k); }
};

// A key below HKLM made (or opened) with the administrators-only descriptor;
// an existing one keeps its own.
LONG create_admin_key(const std::string &path, REGSAM access, HKEY *out) {
    Descriptor sd(kAdminKeySddl);
    if (!sd.get()) return static_cast<LONG>(GetLastError() ? GetLastError() : ERROR_INVALID_SECURITY_DESCR);
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access | kView, &sa, out, nullptr);
}

bool key_trusted(HKEY key, std::string *why) {
    DWORD size = 0;
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    LONG rc = RegGetKeySecurity(key, what, nullptr, &size);
    if (rc != ERROR_INSUFFICIENT_BUFFER || size == 0 || size > 65536) {
        *why = "its access list cannot be read (error " + std::to_string(rc) + ")";
        return false;
    }
    std::vector<BYTE> sd(size);
    if ((rc = RegGetKeySecurity(key, what, sd.data(), &size)) != ERROR_SUCCESS) {
        *why = "its access list cannot be read (error " + std::to_string(rc) + ")";
        return false;
    }
    return only_admins_write(sd.data(), kKeyWriteRights, why);
}

std::string read_sz(HKEY key, const char *name) {
    char buf[1024];
    DWORD type = 0, size = sizeof buf - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    buf[size < sizeof buf ? size : sizeof buf - 1] = '\0';
    return buf;
}

bool read_one(HKEY root, const std::string &name, bool root_trusted, const std::string &root_why,
              FoundRecord *out) {
    out->key = name;
    RegKey k;
    if (RegOpenKeyExA(root, name.c_str(), 0, KEY_READ | kView, &k.k) != ERROR_SUCCESS) return false;
    out->trusted = root_trusted && key_trusted(k.k, &out->why);
    if (!root_trusted) out->why = "the key above it: " + root_why;
    out->target = read_sz(k.k, "Target");
    out->state = read_sz(k.k, "State");
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0; i < kMaxLines + 8; ++i) {
        char vname[64], data[2048];
        DWORD nsize = sizeof vname, dsize = sizeof data - 1, type = 0;
        LONG rc = RegEnumValueA(k.k, i, vname, &nsize, nullptr, &type, reinterpret_cast<BYTE *>(data), &dsize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) {
            out->trusted = false;
            out->why = "it holds a value larger than a record line";
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        if (vname[0] != 'L' || type != REG_SZ) continue;
        data[dsize < sizeof data ? dsize : sizeof data - 1] = '\0';
        values.push_back({vname, data});
    }
    std::sort(values.begin(), values.end());
    for (auto &v : values) {
        out->lines.push_back(parse_record_line(v.second));
        out->names.push_back(v.first);
    }
    if (out->target.empty() || record_key_name(out->target) != name) {
        out->trusted = false;
        if (out->why.empty()) out->why = "its target does not match its name";
    }
    return true;
}

} // namespace

bool find_records(std::vector<FoundRecord> *out, std::string *why) {
    out->clear();
    RegKey root;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordRoot, 0, KEY_READ | kView, &root.k);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) {
        *why = "HKEY_LOCAL_MACHINE\\" + std::string(kRecordRoot) + " cannot be read (error " + std::to_string(rc) + ")";
        return false;
    }
    std::string root_why;
    bool root_trusted = key_trusted(root.k, &root_why);
    for (DWORD i = 0; i < 1000; ++i) {
        char name[256];
        DWORD size = sizeof name;
        rc = RegEnumKeyExA(root.k, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) break;
        FoundRecord r;
        if (read_one(root.k, name, root_trusted, root_why, &r)) out->push_back(std::move(r));
    }
    return true;
}

bool find_record(const std::string &target, FoundRecord *out, std::string *why) {
    std::vector<FoundRecord> all;
    if (!find_records(&all, why)) return false;
    std::string name = record_key_name(target);
    for (FoundRecord &r : all)
        if (r.key == name) {
            *out = std::move(r);
            return true;
        }
    return false;
}

RecordWriter::~RecordWriter() {
    if (key_) RegCloseKey(key_);
}

bool RecordWriter::begin(const std::string &target, const std::vector<RecordLine> &base, std::string *why) {
    std::string name = record_key_name(target);
    if (name.empty()) {
        *why = "the target " + target + " cannot name a record";
        return false;
    }
    if (key_) {                // begun again: the record written so far is replaced
        RegCloseKey(key_);
        key_ = nullptr;
    }
    RegKey root;
    LONG rc = create_admin_key(kRecordRoot, KEY_READ, &root.k);
    if (rc == ERROR_SUCCESS) {
        RegDeleteTreeA(root.k, name.c_str());        // a record of the same target, replaced
        RegKey fresh;
        rc = create_admin_key(std::string(kRecordRoot) + "\\" + name, KEY_ALL_ACCESS, &fresh.k);
        if (rc == ERROR_SUCCESS) {
            key_ = fresh.k;
            fresh.k = nullptr;
        }
    }
    if (rc != ERROR_SUCCESS) {
        *why = "the install record cannot be created in HKEY_LOCAL_MACHINE\\" + std::string(kRecordRoot) +
               " (error " + std::to_string(rc) + ")";
        return false;
    }
    next_ = 0;
    bool ok = RegSetValueExA(key_, "Target", 0, REG_SZ, reinterpret_cast<const BYTE *>(target.c_str()),
                             static_cast<DWORD>(target.size() + 1)) == ERROR_SUCCESS &&
              set_state(kStateInstalling);
    for (const RecordLine &l : base) ok = ok && add(l.kind, l.fields);
    if (!ok) *why = "the install record cannot be written (error " + std::to_string(GetLastError()) + ")";
    return ok;
}

bool RecordWriter::resume(const std::string &target, std::string *why) {
    close();
    std::string name = record_key_name(target);
    RegKey k;
    LONG rc = name.empty() ? ERROR_INVALID_NAME
                           : RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kRecordRoot) + "\\" + name).c_str(), 0,
                                           KEY_ALL_ACCESS | kView, &k.k);
    if (rc != ERROR_SUCCESS) {
        *why = "the install record of " + target + " cannot be opened (error " + std::to_string(rc) + ")";
        return false;
    }
    unsigned long next = 0;
    for (DWORD i = 0; i < kMaxLines + 8; ++i) {
        char vname[64];
        DWORD nsize = sizeof vname;
        LONG e = RegEnumValueA(k.k, i, vname, &nsize, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e != ERROR_SUCCESS || vname[0] != 'L') continue;
        char *end = nullptr;
        unsigned long n = std::strtoul(vname + 1, &end, 10);
        if (end && !*end && n + 1 > next) next = n + 1;
    }
    key_ = k.k;
    k.k = nullptr;
    next_ = next;
    return true;
}

void RecordWriter::close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
}

bool erase_lines(const std::string &target, const std::vector<std::string> &names) {
    RegKey k;
    std::string path = std::string(kRecordRoot) + "\\" + record_key_name(target);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | kView, &k.k) != ERROR_SUCCESS) return false;
    bool ok = true;
    for (const std::string &n : names) {
        LONG rc = RegDeleteValueA(k.k, n.c_str());
        ok = ok && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND);
    }
    RegFlushKey(k.k);
    return ok;
}

bool RecordWriter::add(const std::string &kind, const std::vector<std::string> &fields) {
    checkpoint();
    if (!key_ || next_ >= kMaxLines) return false;
    char name[16];
    std::snprintf(name, sizeof name, "L%06lu", next_);
    std::string text = format_record_line(kind, fields);
    if (text.size() >= 2000) return false;
    LONG rc = RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
    if (rc != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(rc));
        return false;
    }
    ++next_;
    RegFlushKey(key_);
    return true;
}

bool RecordWriter::set_state(const char *state) {
    if (!key_) return false;
    LONG rc = RegSetValueExA(key_, "State", 0, REG_SZ, reinterpret_cast<const BYTE *>(state),
                             static_cast<DWORD>(std::strlen(state) + 1));
    RegFlushKey(key_);
    return rc == ERROR_SUCCESS;
}

bool mark_record(const std::string &target, const char *state) {
    RegKey k;
    std::string path = std::string(kRecordRoot) + "\\" + record_key_name(target);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE | kView, &k.k) != ERROR_SUCCESS) return false;
    bool ok = RegSetValueExA(k.k, "State", 0, REG_SZ, reinterpret_cast<const BYTE *>(state),
                             static_cast<DWORD>(std::strlen(state) + 1)) == ERROR_SUCCESS;
    RegFlushKey(k.k);
    return ok;
}

void delete_record(const std::string &key_name) {
    RegKey root;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordRoot, 0, KEY_ALL_ACCESS | kView, &root.k) == ERROR_SUCCESS &&
        !key_name.empty()) {
        RegDeleteTreeA(root.k, key_name.c_str());
        RegDeleteKeyExA(root.k, key_name.c_str(), kView, 0);
    }
    // The root and the vendor key go only when nothing else is in them.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordRoot, kView, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvent", kView, 0);
}

void checkpoint() {
    static const unsigned long stop = stop_point(std::getenv("ZCSETUP_TEST_STOP_AT"));
    static unsigned long reached = 0;
    if (stop && ++reached == stop) {
        std::printf("(stopped by the test hook at point %lu)\n", stop);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 99);
    }
}

} // namespace zcsteps
