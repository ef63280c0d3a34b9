// zcadmin jobs list|remove INSTALLDIR: the product's scheduled cleanup jobs.
#include "zcadmin.h"
#include "varuzav.h"
#include <lmcons.h>
#include <lmat.h>
#include <string>
#include <vector>

namespace {

// True when the job scheduler service runs (its RPC client raises otherwise).
bool scheduler_running() {
    struct Scm {
        SC_HANDLE h;
        ~Scm() { if (h) CloseServiceHandle(h); }
    } scm{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)};
    if (!scm.h) return false;
    Scm svc{OpenServiceA(scm.h, "Schedule", SERVICE_QUERY_STATUS)};
    SERVICE_STATUS st = {};
    return svc.h && QueryServiceStatus(svc.h, &st) && st.dwCurrentState == SERVICE_RUNNING;
}

// The product's cleanup command for the directory.
std::string cleanup_command(const std::string &dir, const char *arg) {
    bool quote = dir.find(' ') != std::string::npos;
    std::string c = quote ? "\"" : "";
    c += dir;
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) c += '\\';
    c += "bin\\disprun";
    c += quote ? "\" " : " ";
    return c + arg;
}

struct Job {
    unsigned long id;
    std::string command;
    bool ours;
};

const char kNotRunning[] = "the job scheduler service (Schedule) is not running: its jobs cannot be read or removed";

// Every job of the local scheduler: 0, or the error.
DWORD read_jobs(const std::string &dir, std::vector<Job> *jobs) {
    const std::string day = cleanup_command(dir, "zcor_day"), week = cleanup_command(dir, "zcor_wk");
    jobs->clear();
    struct Module {
        HMODULE m;
        ~Module() { if (m) FreeLibrary(m); }
    } module{LoadLibraryExA("netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    typedef DWORD(WINAPI * enum_t)(LPCWSTR, LPBYTE *, DWORD, LPDWORD, LPDWORD, LPDWORD);
    typedef DWORD(WINAPI * free_t)(LPVOID);
    auto enumerate = module.m ? reinterpret_cast<enum_t>(reinterpret_cast<void *>(
                                    GetProcAddress(module.m, "NetScheduleJobEnum")))
                              : nullptr;
    auto release = module.m ? reinterpret_cast<free_t>(reinterpret_cast<void *>(
                                  GetProcAddress(module.m, "NetApiBufferFree")))
                            : nullptr;
    if (!enumerate || !release) return ERROR_PROC_NOT_FOUND;
    // Each batch is freed however its rows' reading ends.
    struct Batch {
        free_t release;
        BYTE *p = nullptr;
        ~Batch() { if (p) release(p); }
    };
    DWORD resume = 0, rc = 0;
    for (int round = 0; round < 100000; ++round) {
        Batch batch{release};
        DWORD read = 0, total = 0;
        rc = enumerate(nullptr, &batch.p, 4096, &read, &total, &resume);
        const AT_ENUM *e = reinterpret_cast<const AT_ENUM *>(batch.p);
        for (DWORD i = 0; (rc == 0 || rc == ERROR_MORE_DATA) && e && i < read; ++i) {
            std::string cmd = zc::ansi(e[i].Command);
            jobs->push_back({static_cast<unsigned long>(e[i].JobId), cmd, cmd == day || cmd == week});
        }
        if (rc != ERROR_MORE_DATA || read == 0) break;
    }
    return rc == ERROR_MORE_DATA ? 0 : rc;
}

size_t count_ours(const std::vector<Job> &jobs) {
    size_t n = 0;
    for (const Job &j : jobs) n += j.ours;
    return n;
}

int jobs_list(zc::Call &call) {
    const std::string &dir = call.args[0];
    if (!scheduler_running()) return call.fail(dir, kNotRunning);
    std::vector<Job> jobs;
    DWORD rc = read_jobs(dir, &jobs);
    if (rc) return call.fail_code(dir, rc);
    if (call.json()) {
        zc::json list = zc::json::array();
        for (const Job &j : jobs) list.push_back({{"id", j.id}, {"command", zc::u8(j.command)}, {"product", j.ours}});
        zc::print_json({{"searched", {zc::u8(cleanup_command(dir, "zcor_day")), zc::u8(cleanup_command(dir, "zcor_wk"))}},
                        {"jobs", list}});
        return zc::kExitOk;
    }
    std::string t = "searched: " + cleanup_command(dir, "zcor_day") + "\n          " + cleanup_command(dir, "zcor_wk") + "\n";
    char line[1200];
    for (const Job &j : jobs) {
        std::snprintf(line, sizeof line, "%c %5lu  %s\n", j.ours ? '*' : ' ', j.id, j.command.c_str());
        t += line;
    }
    t += std::to_string(jobs.size()) + " job(s); * marks the product's cleanup jobs of this directory\n";
    zc::out("%s", t.c_str());
    return zc::kExitOk;
}

int jobs_remove(zc::Call &call) {
    const std::string &dir = call.args[0];
    if (!scheduler_running()) return call.fail(dir, kNotRunning);
    std::vector<Job> before, after;
    DWORD rc = read_jobs(dir, &before);
    if (rc) return call.fail_code(dir, rc);
    size_t had = count_ours(before);
    if (!had) return call.fail(dir, "no cleanup jobs of this directory are scheduled, nothing to remove");
    varuzav_remove_scrubbing_jobs(dir.c_str());
    rc = read_jobs(dir, &after);
    if (rc) return call.fail(dir, "removed, but the jobs cannot be read back: " + zc::error_text(rc));
    size_t left = count_ours(after);
    if (left == had) return call.fail(dir, "the cleanup jobs are still scheduled: the scheduler refused the removal");
    zc::out("removed: %zu cleanup job(s) of %s%s\n", had - left, dir.c_str(),
            left ? (" (" + std::to_string(left) + " more remain: each run removes one daily and one weekly job)").c_str() : "");
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY(
    "jobs", "the product's scheduled cleanup jobs (bin\\disprun zcor_day and zcor_wk)",
    {{"list", "INSTALLDIR", "the scheduler's jobs, the product's cleanup jobs of INSTALLDIR marked", 1, 1,
      {zc::kOptJson}, jobs_list},
     {"remove", "INSTALLDIR", "removes the daily and the weekly cleanup job of INSTALLDIR", 1, 1, {}, jobs_remove}});
