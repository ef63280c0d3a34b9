// Registration of the doctor component at install time, and its revert.
// Both work on the machine's class registrations,
// HKEY_LOCAL_MACHINE\Software\Classes, opened explicitly: the merged
// HKEY_CLASSES_ROOT view would read and write a per-user class key of the
// installing administrator instead.
#include "doctor/registration_logic.h"
#include "doctor/zcdoc_iface.h"
#include "frame/trace.h"
#include "varuzav.h"
#include "w32/handles.h"
#include <cstring>
#include <string>

namespace {

const char kProgIdBase[] = "ZCDoctor";
const char kDescriptionBase[] = "ZCDoctor Component Version ";

// The registration record, process-wide.
struct Record {
    int updated = 0;
    char previous_progid[128] = "";
    char previous_server[260] = "";
    // The version the update wrote, and whether its version-specific ProgID
    // key was there before: the revert removes that key when the update made
    // it.
    std::string written_version;
    bool written_key_existed = false;
    // The version-independent key as it was: whether it existed, and its
    // CurVer (empty when none), so that a revert keeps what it did not make.
    bool independent_existed = false;
    std::string previous_curver;
};
Record g_record;

// The CLSID's registry text with braces, narrow; empty on failure.
std::string clsid_text() {
    LPOLESTR wide = nullptr;
    if (FAILED(::StringFromCLSID(CLSID_ZCDoctor, &wide)) || !wide) return std::string();
    char buf[64] = "";
    int n = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, buf, sizeof buf, nullptr, nullptr);
    ::CoTaskMemFree(wide);
    return n > 0 ? std::string(buf) : std::string();
}

// The machine's class root, with full access; empty (traced) on failure.
vz::Key open_machine_classes() {
    vz::Key classes;
    LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, KEY_ALL_ACCESS, classes.put());
    if (rc != ERROR_SUCCESS) VZ_TRACE_FAIL("RegOpenKeyExA", rc);
    return classes;
}

bool key_exists(HKEY parent, const std::string &sub) {
    vz::Key key;
    return ::RegOpenKeyExA(parent, sub.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

void set_default(HKEY key, const std::string &value) {
    LONG rc = ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
    if (rc != ERROR_SUCCESS) VZ_TRACE_FAIL("RegSetValueExA", rc);
}

// Creates (or opens) parent\sub and sets its default value; failures are
// traced and otherwise ignored.
void write_subkey(HKEY parent, const char *sub, const std::string &value) {
    vz::Key key;
    LONG rc = ::RegCreateKeyExA(parent, sub, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) {
        VZ_TRACE_FAIL("RegCreateKeyExA", rc);
        return;
    }
    set_default(key.get(), value);
}

// Reads a key's default REG_SZ value into buf (size bytes, terminated).
LONG read_default(HKEY key, char *buf, DWORD size) {
    DWORD type = 0, len = size;
    LONG rc = ::RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &len);
    if (rc != ERROR_SUCCESS) {
        buf[0] = '\0';
        return rc;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        buf[0] = '\0';
        return ERROR_INVALID_DATA;
    }
    if (len >= size) len = size - 1;
    buf[len] = '\0';
    return ERROR_SUCCESS;
}

// The version-specific ProgID key with its CLSID subkey, and ZCDoctor with
// CurVer, for version v.
void write_progid_keys(HKEY classes, const std::string &clsid, const std::string &v) {
    const std::string progid = std::string(kProgIdBase) + v;
    write_subkey(classes, progid.c_str(), kDescriptionBase + v);
    write_subkey(classes, (progid + "\\CLSID").c_str(), clsid);
    write_subkey(classes, kProgIdBase, "ZCDoctor Component");
    write_subkey(classes, (std::string(kProgIdBase) + "\\CurVer").c_str(), progid);
}

void delete_key(HKEY parent, const std::string &sub) {
    LONG rc = ::RegDeleteKeyA(parent, sub.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) VZ_TRACE_FAIL("RegDeleteKeyA", rc);
}

int update(const char *version, const char *install_dir) {
    const std::string v = version ? version : "";
    const std::string dir = install_dir ? install_dir : "";
    const std::string clsid = clsid_text();
    if (clsid.empty()) return 0;
    const std::string class_path = "CLSID\\" + clsid;
    vz::Key classes = open_machine_classes();
    if (!classes) return 0;

    vz::Key class_key;
    LONG rc = ::RegOpenKeyExA(classes.get(), class_path.c_str(), 0, KEY_ALL_ACCESS, class_key.put());
    bool write = true;
    char progid[sizeof g_record.previous_progid] = "";
    char server[sizeof g_record.previous_server] = "";
    if (rc == ERROR_FILE_NOT_FOUND) {
        rc = ::RegCreateKeyExA(classes.get(), class_path.c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, class_key.put(),
                               nullptr);
        if (rc != ERROR_SUCCESS) {
            VZ_TRACE_FAIL("RegCreateKeyExA", rc);
            return 0;
        }
    } else if (rc != ERROR_SUCCESS) {
        VZ_TRACE_FAIL("RegOpenKeyExA", rc);
        return 0;
    } else {
        bool progid_read = false;
        {
            vz::Key sub;
            if (::RegOpenKeyExA(class_key.get(), "ProgID", 0, KEY_READ, sub.put()) == ERROR_SUCCESS &&
                read_default(sub.get(), progid, sizeof progid) == ERROR_SUCCESS) {
                progid_read = true;
                std::string r = vz::zcdoc_progid_version(progid);
                if (vz::zcdoc_registered_is_newer(r.c_str(), v.c_str())) write = false;
            } else {
                progid[0] = '\0';
            }
        }
        if (write && progid_read) {
            vz::Key sub;
            if (::RegOpenKeyExA(class_key.get(), "InprocServer32", 0, KEY_READ, sub.put()) !=
                    ERROR_SUCCESS ||
                read_default(sub.get(), server, sizeof server) != ERROR_SUCCESS)
                server[0] = '\0';
        }
    }
    if (!write) return 0;

    // The record of what was there before, then the class key's entries.
    g_record.updated = 1;
    std::memcpy(g_record.previous_progid, progid, sizeof progid);
    std::memcpy(g_record.previous_server, server, sizeof server);
    g_record.written_version = v;
    g_record.written_key_existed = key_exists(classes.get(), kProgIdBase + v);
    g_record.independent_existed = key_exists(classes.get(), kProgIdBase);
    g_record.previous_curver.clear();
    {
        vz::Key curver;
        char text[sizeof g_record.previous_progid] = "";
        if (::RegOpenKeyExA(classes.get(), "ZCDoctor\\CurVer", 0, KEY_READ, curver.put()) == ERROR_SUCCESS &&
            read_default(curver.get(), text, sizeof text) == ERROR_SUCCESS)
            g_record.previous_curver = text;
    }
    set_default(class_key.get(), kDescriptionBase + v);
    write_subkey(class_key.get(), "ProgID", kProgIdBase + v);
    write_subkey(class_key.get(), "VersionIndependentProgID", kProgIdBase);
    write_subkey(class_key.get(), "InprocServer32", dir + "zcdoc.dll");
    class_key.reset();
    write_progid_keys(classes.get(), clsid, v);
    return 1;
}

void set_subkey_if_open(HKEY parent, const char *sub, const std::string &value) {
    vz::Key key;
    if (::RegOpenKeyExA(parent, sub, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) return;
    set_default(key.get(), value);
}

void revert() {
    if (!g_record.updated) return;
    const std::string clsid = clsid_text();
    if (clsid.empty()) return;
    vz::Key classes = open_machine_classes();
    if (!classes) return;
    const std::string class_path = "CLSID\\" + clsid;
    const std::string p = vz::zcdoc_progid_version(g_record.previous_progid);
    // The version-specific key the update wrote goes unless it was there
    // before or the previous registration (restored below) uses it.
    const std::string written = std::string(kProgIdBase) + g_record.written_version;
    const bool restore = g_record.previous_server[0] != '\0';
    const bool drop_written = !g_record.written_version.empty() && !g_record.written_key_existed &&
                              !(restore && g_record.written_version == p);

    vz::Key class_key;
    LONG rc = ::RegOpenKeyExA(classes.get(), class_path.c_str(), 0, KEY_ALL_ACCESS, class_key.put());
    if (restore) {
        if (rc == ERROR_SUCCESS) {
            set_default(class_key.get(), kDescriptionBase + p);
            set_subkey_if_open(class_key.get(), "ProgID", kProgIdBase + p);
            set_subkey_if_open(class_key.get(), "InprocServer32", g_record.previous_server);
        }
        class_key.reset();
        write_progid_keys(classes.get(), clsid, p);
    } else {
        if (rc == ERROR_SUCCESS) {
            delete_key(class_key.get(), "ProgID");
            delete_key(class_key.get(), "VersionIndependentProgID");
            delete_key(class_key.get(), "InprocServer32");
            class_key.reset();
            delete_key(classes.get(), class_path);
        }
        const std::string curver = std::string(kProgIdBase) + "\\CurVer";
        if (!g_record.independent_existed) {
            delete_key(classes.get(), curver);
            delete_key(classes.get(), kProgIdBase);
        } else if (!g_record.previous_curver.empty()) {
            write_subkey(classes.get(), curver.c_str(), g_record.previous_curver);
        } else {
            delete_key(classes.get(), curver);
        }
    }
    if (drop_written) {
        delete_key(classes.get(), written + "\\CLSID");
        delete_key(classes.get(), written);
    }
}

} // namespace

extern "C" int varuzav_update_zcdoc(const char *version, const char *install_dir) {
    try {
        return update(version, install_dir);
    } catch (...) {
        return 0;
    }
}

extern "C" void varuzav_revert_zcdoc(void) {
    try {
        revert();
    } catch (...) {
    }
}
