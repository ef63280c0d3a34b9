// zcadmin doctor: the configuration doctor.
//   doctor analyse                  runs the doctor component and lists its
//                                   categories, checks and problems; exit 1
//                                   when a problem exists
//   doctor save FILE                saves an analysis into a compound file
//   doctor register DIR VERSION [--revert]
//                                   registers the component DIR\zcdoc.dll for
//                                   VERSION unless a newer one is registered;
//                                   --revert undoes it again before exiting
//   doctor revert                   undoes this process's registration (a
//                                   registration is undone only by the
//                                   process that wrote it)
//   doctor repair [CHECK]           runs the analysis and the repair of every
//                                   problem that offers one (or of the check
//                                   named CHECK alone), then analyses again;
//                                   exit 1 when a problem remains
#include "zcadmin.h"
#include "varuzav.h"
#include "../../nt/lib/doctor/zcdoc_iface.h"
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

bool print_report(IZCDoctor *doctor) {
    std::vector<Row> rows;
    if (!read_report(doctor, &rows)) return false;
    std::string category;
    for (const Row &f : rows) {
        if (f[0] != category) {
            category = f[0];
            std::printf("%s\n", category.c_str());
        }
        std::printf("  %-7s %s\n", f[2] == "problem" ? "PROBLEM" : "ok", f[1].c_str());
        if (f[2] == "problem") std::printf("          %s\n", f[4].c_str());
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

int analyse(const zc::Args &args) {
    if (!args.empty()) throw zc::UsageError("doctor analyse takes no arguments");
    IZCDoctor *doctor = nullptr;
    int problem = varuzav_do_zcdoctor_analysis(&doctor);
    if (!doctor) {
        std::fprintf(stderr, "zcadmin: doctor: the doctor component cannot be created (is zcdoc.dll registered?)\n");
        return 1;
    }
    if (!print_report(doctor)) std::printf("(the component gave no report)\n");
    doctor->Release();
    std::printf("%s\n", problem ? "problems found" : "no problems found");
    return problem ? 1 : 0;
}

int save(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("doctor save takes one FILE");
    IZCDoctor *doctor = nullptr;
    varuzav_do_zcdoctor_analysis(&doctor);
    if (!doctor) {
        std::fprintf(stderr, "zcadmin: doctor: the doctor component cannot be created\n");
        return 1;
    }
    varuzav_save_zcdoctor_analysis(doctor, args[0].c_str());    // releases it
    if (GetFileAttributesA(args[0].c_str()) == INVALID_FILE_ATTRIBUTES)
        return zc::fail(args[0], GetLastError());
    std::printf("saved the analysis to %s\n", args[0].c_str());
    return 0;
}

int reg(const zc::Args &in) {
    zc::Args args = in;
    bool revert = zc::take_flag(args, "--revert");
    if (args.size() != 2) throw zc::UsageError("doctor register takes DIR and VERSION");
    std::string dir = args[0];
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    int written = varuzav_update_zcdoc(args[1].c_str(), dir.c_str());
    if (!written) {
        std::printf("not registered: a newer version is registered, or the registry refused\n");
        return 1;
    }
    std::printf("registered %szcdoc.dll as version %s\n", dir.c_str(), args[1].c_str());
    if (revert) {
        varuzav_revert_zcdoc();
        std::printf("reverted: the previous registration is back\n");
    }
    return 0;
}

int repair(const zc::Args &args) {
    if (args.size() > 1) throw zc::UsageError("doctor repair takes at most one CHECK");
    IZCDoctor *doctor = nullptr;
    int problem = varuzav_do_zcdoctor_analysis(&doctor);
    if (!doctor) {
        std::fprintf(stderr, "zcadmin: doctor: the doctor component cannot be created (is zcdoc.dll registered?)\n");
        return 1;
    }
    Ref<IZCDoctor> hold;
    hold.p = doctor;
    if (!problem) {
        std::printf("no problems found: nothing to repair\n");
        return 0;
    }
    std::vector<Row> rows;
    read_report(doctor, &rows);
    std::vector<CheckRef> checks = list_checks(doctor);
    bool named_found = false;
    int repaired = 0, left = 0;
    for (size_t i = 0; i < checks.size(); ++i) {
        std::string name = i < rows.size() ? rows[i][1] : "check " + std::to_string(i + 1);
        if (!args.empty() && name != args[0]) continue;
        named_found = true;
        int has = 0;
        if (!checks[i].check.p || FAILED(checks[i].check.p->HasProblem(&has)) || !has) continue;
        UINT caps = checks[i].repair.p ? checks[i].repair.p->GetCapabilities() : 0;
        if (!(caps & ZCD_CAN_FIX)) {
            std::printf("no repair offered: %s\n", name.c_str());
            ++left;
            continue;
        }
        int result = 0;
        HRESULT hr = checks[i].repair.p->Fix(0, &result);
        if (SUCCEEDED(hr) && result) {
            std::printf("repaired: %s\n", name.c_str());
            ++repaired;
        } else {
            std::printf("repair failed: %s (0x%08lX)\n", name.c_str(), static_cast<unsigned long>(hr));
            ++left;
        }
    }
    checks.clear();
    if (!args.empty() && !named_found) {
        std::fprintf(stderr, "zcadmin: doctor repair: no check is named \"%s\"\n", args[0].c_str());
        return 1;
    }
    // The analysis again, in a fresh component: what remains.
    IZCDoctor *again = nullptr;
    int still = varuzav_do_zcdoctor_analysis(&again);
    if (again) again->Release();
    std::printf("%d repaired; %s\n", repaired, still ? "problems remain" : "no problems found");
    return still ? 1 : 0;
}

int cmd_doctor(const zc::Args &in) {
    zc::Args args = in;
    if (args.empty()) throw zc::UsageError("doctor needs analyse, save, register, revert or repair");
    std::string what = args[0];
    args.erase(args.begin());
    if (what == "analyse" || what == "analyze") return analyse(args);
    if (what == "save") return save(args);
    if (what == "register") return reg(args);
    if (what == "repair") return repair(args);
    if (what == "revert") {
        if (!args.empty()) throw zc::UsageError("doctor revert takes no arguments");
        varuzav_revert_zcdoc();
        std::printf("reverted this process's registration (none was written by this process)\n");
        return 0;
    }
    throw zc::UsageError("unknown doctor command: " + what);
}

} // namespace

ZC_REGISTER_COMMAND("doctor",
                    "doctor analyse | save FILE | register DIR VERSION [--revert] | revert | repair [CHECK]",
                    cmd_doctor);
