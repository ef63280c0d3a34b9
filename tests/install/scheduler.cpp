#include "scheduler.h"
#include "ntutilx/directory_api.h"
#include <lm.h>
#include <lmat.h>

namespace bkt {
namespace {

struct ScHandle {
    SC_HANDLE h = nullptr;
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
};

bool drive_service(bool start) {
    ScHandle scm, svc;
    scm.h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm.h) return false;
    svc.h = OpenServiceA(scm.h, "Schedule", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!svc.h) return false;
    SERVICE_STATUS status = {};
    if (!start) return QueryServiceStatus(svc.h, &status) && status.dwCurrentState == SERVICE_STOPPED;
    StartServiceA(svc.h, 0, nullptr);
    DWORD want = SERVICE_RUNNING;
    for (int i = 0; i < 300; ++i) {   // 30 seconds at most
        if (!QueryServiceStatus(svc.h, &status)) return false;
        if (status.dwCurrentState == want) return true;
        Sleep(100);
    }
    return false;
}

} // namespace

SchedulerTurn::SchedulerTurn() : mutex_(CreateMutexA(nullptr, FALSE, "Local\\vzt-job-scheduler")) {
    if (mutex_) WaitForSingleObject(mutex_, 120000);
}
SchedulerTurn::~SchedulerTurn() {
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

bool start_scheduler() { return drive_service(true); }
bool scheduler_is_stopped() { return drive_service(false); }

DWORD add_job(const std::wstring &command, DWORD *id) {
    AT_INFO info = {};
    info.JobTime = 3 * 3600 * 1000;   // 03:00
    info.DaysOfWeek = 0x7F;
    info.Flags = JOB_RUN_PERIODICALLY;
    info.Command = const_cast<wchar_t *>(command.c_str());
    return NetScheduleJobAdd(nullptr, reinterpret_cast<BYTE *>(&info), id);
}

std::vector<Job> list_jobs() {
    std::vector<Job> jobs;
    DWORD resume = 0;
    for (int round = 0; round < 1000; ++round) {
        vz::DirNetBuffer buffer;
        DWORD read = 0, total = 0;
        DWORD rc = vz::real_directory_api().net_schedule_job_enum(nullptr, buffer.put(), 4096,
                                                                  &read, &total, &resume);
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) break;
        const AT_ENUM *e = static_cast<const AT_ENUM *>(buffer.get());
        for (DWORD i = 0; e && i < read; ++i)
            jobs.push_back({e[i].JobId, e[i].Command ? e[i].Command : L""});
        if (rc != ERROR_MORE_DATA || read == 0) break;
    }
    return jobs;
}

void delete_jobs_containing(const std::wstring &text) {
    for (const Job &j : list_jobs())
        if (j.command.find(text) != std::wstring::npos) NetScheduleJobDel(nullptr, j.id, j.id);
}

} // namespace bkt
