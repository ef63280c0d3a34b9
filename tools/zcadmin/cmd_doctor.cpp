// zcadmin doctor: the configuration doctor and its registration.
//   doctor analyse                  the component's checks and problems
//   doctor checks                   the checks' short names (for repair)
//   doctor save FILE                an analysis into a compound file
//   doctor register DIR VERSION     registers DIR\zcdoc.dll (--revert: and
//                                   undoes it again before exiting)
//   doctor unregister               removes this product's registration
//   doctor revert                   undoes this process's registration
//   doctor repair [CHECK]           repairs the problems (or CHECK's)
#include "zcadmin.h"
#include "varuzav.h"
#include "../../nt/lib/doctor/zcdoc_iface.h"
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

template <typename T>
struct Ref {
    T *p = nullptr;
    Ref() = default;
    Ref(Ref &&o) noexcept : p(o.p) { o.p = nullptr; }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { if (p) p->Release(); }
};

// The component's own report of its checks: it saves itself into an
// in-memory compound file, and its "Report" stream is read back. One row per
// check, in the order of its categories and checks: category, name, state
// ("ok" or "problem"), capabilities, text.
using Row = std::vector<std::string>;

bool read_report(IZCDoctor *doctor, std::vector<Row> *rows) {
    Ref<IPersistStorage> persist;
    if (FAILED(doctor->QueryInterface(IID_IPersistStorage, reinterpret_cast<void **>(&persist.p))))
        return false;
    Ref<ILockBytes> bytes;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes.p))) return false;
    Ref<IStorage> stg;
    if (FAILED(StgCreateDocfileOnILockBytes(bytes.p, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                            0, &stg.p)))
        return false;
    if (FAILED(persist.p->Save(stg.p, FALSE))) return false;
    Ref<IStream> report;
    if (FAILED(stg.p->OpenStream(L"Report", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &report.p)))
        return false;
    LARGE_INTEGER zero{};
    report.p->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string text;
    char buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(report.p->Read(buf, sizeof buf, &got)) && got > 0) text.append(buf, got);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find("\r\n", pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 2;
        Row f(5);
        size_t start = 0;
        for (int i = 0; i < 5; ++i) {
            size_t tab = i < 4 ? line.find('\t', start) : std::string::npos;
            f[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            start = tab == std::string::npos ? line.size() : tab + 1;
        }
        rows->push_back(f);
    }
    return true;
}


// The component's checks in the order of its categories, with their
// repair interfaces (null for a check without one); released with the list.
struct CheckRef {
    Ref<IZCDCheck> check;
    Ref<IZCDRepair> repair;
};

std::vector<CheckRef> list_checks(IZCDoctor *doctor) {
    std::vector<CheckRef> out;
    Ref<IEnumUnknown> cats;
    if (FAILED(doctor->EnumCategories(&cats.p)) || !cats.p) return out;
    Ref<IUnknown> cu;
    ULONG n = 0;
    while (cats.p->Next(1, &cu.p, &n) == S_OK && n == 1) {
        Ref<IUnknown> held(std::move(cu));
        Ref<IZCDCategory> cat;
        if (FAILED(held.p->QueryInterface(IID_IZCDCategory, reinterpret_cast<void **>(&cat.p)))) continue;
        Ref<IEnumUnknown> checks;
        if (FAILED(cat.p->EnumChecks(&checks.p)) || !checks.p) continue;
        Ref<IUnknown> c;
        ULONG m = 0;
        while (checks.p->Next(1, &c.p, &m) == S_OK && m == 1) {
            Ref<IUnknown> one(std::move(c));
            CheckRef r;
            if (FAILED(one.p->QueryInterface(IID_IZCDCheck, reinterpret_cast<void **>(&r.check.p))))
                r.check.p = nullptr;
            if (FAILED(one.p->QueryInterface(IID_IZCDRepair, reinterpret_cast<void **>(&r.repair.p))))
                r.repair.p = nullptr;
            out.push_back(std::move(r));
        }
    }
    return out;
}


// ---- check names ----------------------------------------------------------

// A check's short name, from its category and its name ("Registry: the
// product key" -> "product-key", "Services: Brkd" -> "service-brkd"): the
// words after the colon without articles, lower case, joined by dashes.
std::string short_name(const std::string &category, const std::string &name) {
    size_t colon = name.find(':');
    std::string words = colon == std::string::npos ? name : name.substr(colon + 1);
    std::string out;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && word != "the" && word != "a" && word != "an") out += (out.empty() ? "" : "-") + word;
        word.clear();
    };
    for (char c : words) {
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) word += static_cast<char>(std::tolower(u));
        else flush();
    }
    flush();
    if (category == "Services") out = "service-" + out;
    return out.empty() ? "check" : out;
}

// The analysis of a component created here, owned.
struct Analysis {
    Ref<IZCDoctor> doctor;
    int problem = 0;
    std::vector<Row> rows;
    std::vector<std::string> names;   // short names, one per row, unique
};

bool analyse_now(Analysis *a) {
    IZCDoctor *d = nullptr;
    a->problem = varuzav_do_zcdoctor_analysis(&d);
    a->doctor.p = d;
    if (!d) return false;
    read_report(d, &a->rows);
    for (const Row &r : a->rows) {
        std::string n = short_name(r[0], r[1]);
        std::string unique = n;
        for (int k = 2;; ++k) {
            bool taken = false;
            for (const std::string &o : a->names) taken = taken || o == unique;
            if (!taken) break;
            unique = n + "-" + std::to_string(k);
        }
        a->names.push_back(unique);
    }
    return true;
}

int no_component(const zc::Call &call) {
    return call.fail("", "the doctor component cannot be created (is zcdoc.dll registered? see zcadmin doctor "
                         "register --help)");
}

std::string names_list(const Analysis &a) {
    std::string s;
    for (const std::string &n : a.names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

int doctor_analyse(zc::Call &call) {
    Analysis a;
    if (!analyse_now(&a)) return no_component(call);
    if (call.json()) {
        zc::json checks = zc::json::array();
        for (size_t i = 0; i < a.rows.size(); ++i)
            checks.push_back({{"category", zc::u8(a.rows[i][0])},
                              {"check", a.names[i]},
                              {"name", zc::u8(a.rows[i][1])},
                              {"problem", a.rows[i][2] == "problem"},
                              {"text", zc::u8(a.rows[i][4])}});
        zc::print_json({{"problems", a.problem != 0}, {"checks", checks}});
        return a.problem ? zc::kExitFailed : zc::kExitOk;
    }
    std::string t, category;
    for (const Row &f : a.rows) {
        if (f[0] != category) t += (category = f[0]) + "\n";
        t += std::string("  ") + (f[2] == "problem" ? "PROBLEM" : "ok     ") + " " + f[1] + "\n";
        if (f[2] == "problem") t += "          " + f[4] + "\n";
    }
    if (a.rows.empty()) t += "(the component gave no report)\n";
    t += a.problem ? "problems found\n" : "no problems found\n";
    zc::out("%s", t.c_str());
    return a.problem ? zc::kExitFailed : zc::kExitOk;
}

int doctor_checks(zc::Call &call) {
    Analysis a;
    if (!analyse_now(&a)) return no_component(call);
    std::vector<CheckRef> checks = list_checks(a.doctor.p);
    zc::json list = zc::json::array();
    std::string t;
    char line[512];
    for (size_t i = 0; i < a.rows.size(); ++i) {
        UINT caps = i < checks.size() && checks[i].repair.p ? checks[i].repair.p->GetCapabilities() : 0;
        bool fix = (caps & ZCD_CAN_FIX) != 0;
        list.push_back({{"check", a.names[i]}, {"category", zc::u8(a.rows[i][0])}, {"name", zc::u8(a.rows[i][1])},
                        {"repair", fix}, {"problem", a.rows[i][2] == "problem"}});
        std::snprintf(line, sizeof line, "  %-32s %-8s %s\n", a.names[i].c_str(), fix ? "repair" : "", a.rows[i][1].c_str());
        t += line;
    }
    if (call.json()) zc::print_json({{"checks", list}});
    else zc::out("%s", t.c_str());
    return zc::kExitOk;
}

int doctor_save(zc::Call &call) {
    const std::string &path = call.args[0];
    DWORD a = GetFileAttributesA(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        return call.fail(path, "is a folder: give the name of the file to write");
    // Opened here first (without truncating an existing file), so that a
    // file that cannot be written is named with the write's error.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return call.fail_code(path, GetLastError());
    bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(h);
    Analysis an;
    if (!analyse_now(&an)) {
        if (created) DeleteFileA(path.c_str());
        return no_component(call);
    }
    varuzav_save_zcdoctor_analysis(an.doctor.p, path.c_str());   // takes over the reference
    an.doctor.p = nullptr;
    std::wstring wide;
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n > 0) {
        wide.assign(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
    }
    HRESULT hr = n > 0 ? StgIsStorageFile(wide.c_str()) : HRESULT_FROM_WIN32(GetLastError());
    if (hr != S_OK) {
        if (created) DeleteFileA(path.c_str());
        return call.fail(path, "the analysis was not written: " + zc::hresult_text(hr));
    }
    zc::out("saved: the analysis (%s) to %s\n", an.problem ? "problems found" : "no problems found", path.c_str());
    return zc::kExitOk;
}

// ---- registration ---------------------------------------------------------

const char kClassesKey[] = "Software\\Classes";
const char kClsidText[] = "{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";
const char kClassKey[] = "Software\\Classes\\CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";
const char kProgIdBase[] = "ZCDoctor";

// A key of this process's own view, closed on every path.
struct Key {
    HKEY h = nullptr;
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() { if (h) RegCloseKey(h); }
};

// The default value of HKLM\path (empty when missing or not a string).
std::string default_value(const std::string &path) {
    Key k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &k.h) != ERROR_SUCCESS) return std::string();
    char buf[1024];
    DWORD type = 0, len = sizeof buf - 1;
    if (RegQueryValueExA(k.h, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &len) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    buf[len < sizeof buf ? len : sizeof buf - 1] = '\0';
    return buf;
}

bool key_exists(const std::string &path) {
    Key k;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k.h) == ERROR_SUCCESS;
}

// What is registered now: the ProgID's version ("" when none) and the server.
struct Registration {
    bool present = false;
    std::string version, server;
};

Registration registered() {
    Registration r;
    r.present = key_exists(kClassKey);
    std::string progid = default_value(std::string(kClassKey) + "\\ProgID");
    if (progid.compare(0, sizeof kProgIdBase - 1, kProgIdBase) == 0) r.version = progid.substr(sizeof kProgIdBase - 1);
    r.server = default_value(std::string(kClassKey) + "\\InprocServer32");
    return r;
}

std::string registration_text(const Registration &r) {
    if (!r.present) return "nothing registered";
    return "version " + (r.version.empty() ? std::string("(none)") : r.version) + ", server " +
           (r.server.empty() ? std::string("(none)") : r.server);
}

// A server of this product: a file named zcdoc.dll.
bool ours(const std::string &server) {
    std::string s = server;
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    size_t slash = s.find_last_of("\\/");
    std::string file = slash == std::string::npos ? s : s.substr(slash + 1);
    return _stricmp(file.c_str(), "zcdoc.dll") == 0;
}

// The ProgID keys "ZCDoctor<VER>" whose CLSID is this product's.
std::vector<std::string> version_progids() {
    std::vector<std::string> out;
    Key classes;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassesKey, 0, KEY_ENUMERATE_SUB_KEYS, &classes.h) != ERROR_SUCCESS)
        return out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        LONG rc = RegEnumKeyExA(classes.h, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        if (n <= sizeof kProgIdBase - 1 || _strnicmp(name, kProgIdBase, sizeof kProgIdBase - 1) != 0) continue;
        std::string key = std::string(kClassesKey) + "\\" + name;
        if (_stricmp(default_value(key + "\\CLSID").c_str(), kClsidText) == 0) out.push_back(name);
    }
    return out;
}

// A digits-and-dots version, as the registration compares them; anything
// else would name other keys.
bool valid_version(const std::string &v) {
    if (v.empty() || v.size() > 64 || !std::isdigit(static_cast<unsigned char>(v[0]))) return false;
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

LONG delete_tree(const std::string &path) {
    return RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
}

int doctor_register(zc::Call &call) {
    std::string dir = call.args[0];
    const std::string &version = call.args[1];
    if (!valid_version(version)) call.usage("VERSION is digits and dots (e.g. 7.1): '" + version + "'");
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    const std::string server = dir + "zcdoc.dll";
    DWORD a = GetFileAttributesA(server.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
        return call.fail(server, "does not exist, nothing registered");
    const Registration before = registered();
    const std::string progid_key = std::string(kClassesKey) + "\\" + kProgIdBase + version;
    const bool progid_existed = key_exists(progid_key);
    zc::out("now: %s\n", registration_text(before).c_str());
    if (!call.confirm("register " + server + " as the doctor component, version " + version)) return zc::kExitFailed;
    if (!varuzav_update_zcdoc(version.c_str(), dir.c_str())) {
        if (before.present && !before.version.empty())
            return call.fail(server, "not registered: the registered version " + before.version +
                                         " is newer (zcadmin doctor unregister removes it)");
        return call.fail(server, "not registered: the registry refused the registration");
    }
    const Registration after = registered();
    zc::out("registered: %s -> %s\n", registration_text(before).c_str(), registration_text(after).c_str());
    if (!call.flag("--revert")) return zc::kExitOk;
    varuzav_revert_zcdoc();
    // The version's own ProgID key, when this registration made it and the
    // previous one does not use it.
    if (!progid_existed && before.version != version && key_exists(progid_key)) delete_tree(progid_key);
    const Registration back = registered();
    if (back.present != before.present || back.version != before.version || back.server != before.server)
        return call.fail(server, "reverted, but the registration is " + registration_text(back) + ", not " +
                                     registration_text(before));
    zc::out("reverted: %s\n", registration_text(back).c_str());
    return zc::kExitOk;
}

int doctor_unregister(zc::Call &call) {
    std::vector<std::string> remove;
    std::string kept;
    if (key_exists(kClassKey)) {
        std::string server = default_value(std::string(kClassKey) + "\\InprocServer32");
        if (ours(server) || server.empty()) remove.push_back(kClassKey);
        else kept = "the class is registered to " + server + ", which is not this product's: left alone";
    }
    const std::string vi = std::string(kClassesKey) + "\\" + kProgIdBase;
    if (key_exists(vi) && default_value(vi + "\\CurVer").compare(0, sizeof kProgIdBase - 1, kProgIdBase) == 0)
        remove.push_back(vi);
    for (const std::string &p : version_progids()) remove.push_back(std::string(kClassesKey) + "\\" + p);
    if (!kept.empty()) zc::out("%s\n", kept.c_str());
    if (remove.empty()) return call.fail("", "no registration of this product's doctor component, nothing to remove");
    std::string list;
    for (const std::string &k : remove) list += "  HKEY_LOCAL_MACHINE\\" + k + "\n";
    zc::out("to remove:\n%s", list.c_str());
    if (!call.confirm("remove these " + std::to_string(remove.size()) + " key(s)")) return zc::kExitFailed;
    for (const std::string &k : remove) {
        LONG rc = delete_tree(k);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return call.fail_code("HKEY_LOCAL_MACHINE\\" + k, static_cast<unsigned long>(rc));
        if (key_exists(k)) return call.fail("HKEY_LOCAL_MACHINE\\" + k, "the platform answered success but the key exists");
    }
    zc::out("removed: %zu key(s) of the doctor component's registration\n", remove.size());
    return zc::kExitOk;
}

int doctor_revert(zc::Call &call) {
    return call.fail("", "this process registered nothing, nothing to revert (a registration is undone by the "
                         "process that wrote it: doctor register DIR VERSION --revert; doctor unregister removes "
                         "one)");
}

// ---- repair ---------------------------------------------------------------

// "Registry: the host-data directory (host-data-directory)".
std::string label(const Analysis &a, size_t i) { return a.rows[i][1] + " (" + a.names[i] + ")"; }

int doctor_repair(zc::Call &call) {
    Analysis a;
    if (!analyse_now(&a)) return no_component(call);
    long wanted = -1;
    if (!call.args.empty()) {
        for (size_t i = 0; i < a.rows.size(); ++i)
            if (a.names[i] == call.args[0] || a.rows[i][1] == call.args[0]) wanted = static_cast<long>(i);
        if (wanted < 0) call.usage("no check is named '" + call.args[0] + "' (checks: " + names_list(a) + ")");
    }
    if (!a.problem) {
        zc::out("no problems found: nothing to repair\n");
        return zc::kExitOk;
    }
    std::vector<CheckRef> checks = list_checks(a.doctor.p);
    int repaired = 0;
    std::string t;
    for (size_t i = 0; i < checks.size() && i < a.rows.size(); ++i) {
        if (wanted >= 0 && static_cast<long>(i) != wanted) continue;
        int has = 0;
        if (!checks[i].check.p || FAILED(checks[i].check.p->HasProblem(&has)) || !has) {
            if (wanted >= 0) t += "no problem: " + label(a, i) + ", nothing to repair\n";
            continue;
        }
        UINT caps = checks[i].repair.p ? checks[i].repair.p->GetCapabilities() : 0;
        if (!(caps & ZCD_CAN_FIX)) {
            t += "no repair offered: " + label(a, i) + "\n";
            continue;
        }
        int result = 0;
        HRESULT hr = checks[i].repair.p->Fix(0, &result);
        if (SUCCEEDED(hr) && result) {
            t += "repaired: " + label(a, i) + "\n";
            ++repaired;
        } else {
            t += "repair failed: " + label(a, i) + ": " + (FAILED(hr) ? zc::hresult_text(hr) : "the check reports no success") + "\n";
        }
    }
    checks.clear();
    zc::out("%s", t.c_str());
    // The analysis again, in a fresh component: what remains.
    Analysis again;
    bool ok = analyse_now(&again);
    int still = ok ? again.problem : 1;
    zc::out("%d repaired; %s\n", repaired, still ? "problems remain" : "no problems found");
    return still ? zc::kExitFailed : zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY(
    "doctor", "the configuration doctor and its registration",
    {{"analyse", "", "the doctor component's checks and problems", 0, 0, {zc::kOptJson}, doctor_analyse,
      "Exit 1 when a problem exists. The old spelling analyze works too."},
     {"analyze", "", "the same as analyse", 0, 0, {zc::kOptJson}, doctor_analyse},
     {"checks", "", "the checks' short names and the repairs offered", 0, 0, {zc::kOptJson}, doctor_checks,
      "The short names are the CHECK names doctor repair takes."},
     {"save", "FILE", "saves an analysis into the compound file FILE", 1, 1, {}, doctor_save,
      "FILE is replaced when it exists; a folder is refused."},
     {"register", "DIR VERSION", "registers DIR\\zcdoc.dll as the doctor component (asks first)", 2, 2,
      {{"--revert", nullptr, "undo it again before exiting: the previous registration back, the version's keys gone"},
       zc::kOptYes},
      doctor_register,
      "VERSION is digits and dots. Nothing is written when a newer version is registered (doctor unregister "
      "removes it). Written below HKEY_LOCAL_MACHINE\\Software\\Classes."},
     {"unregister", "", "removes this product's registration of the component (asks first)", 0, 0, {zc::kOptYes},
      doctor_unregister,
      "Removes, below HKEY_LOCAL_MACHINE\\Software\\Classes, the class key when its server is a zcdoc.dll, "
      "ZCDoctor and every ZCDoctor<VERSION> of the class."},
     {"revert", "", "undoes a registration written by this process", 0, 0, {}, doctor_revert,
      "A new zcadmin process has written none (exit 1): use doctor register DIR VERSION --revert."},
     {"repair", "[CHECK]", "repairs the problems that offer a repair, then analyses again", 0, 1, {}, doctor_repair,
      "CHECK limits it to one check: product-key, host-data-directory, backing-directory, area-attaches, "
      "service-brkd, service-vozirov, service-lyfs, service-zccredmgr, product-group-on-product-key (as "
      "doctor checks lists them). Exit 1 when a problem remains."}});
