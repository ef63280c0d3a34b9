// Removal of the product's scheduled cleanup jobs ("bin\disprun zcor_day"
// and "bin\disprun zcor_wk" below the installation directory) from the job
// scheduler of the local machine.
#include "varuzav.h"
#include "install/install.h"
#include "ntutil/platform.h"
#include "ntutilx/directory_api.h"
#include "frame/trace.h"
#include "w32/handles.h"
#include <lmat.h>
#include <cwchar>

namespace {

// A bound on the batches of one enumeration: a scheduler that keeps
// answering "more data" without progress cannot hold the caller for ever.
constexpr int kMaxBatches = 100000;

// Finds the first job whose command is exactly the text; true with its id.
bool find_job(const wchar_t *command, DWORD *id_out) {
    const vz::DirectoryApi &api = vz::directory_api();
    DWORD resume = 0;
    for (int batch = 0; batch < kMaxBatches; ++batch) {
        vz::DirNetBuffer buffer;
        DWORD read = 0, total = 0;
        DWORD rc = api.net_schedule_job_enum(nullptr, buffer.put(), vz::kJobEnumBatchBytes, &read,
                                             &total, &resume);
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) {
            VZ_TRACE_FAIL("NetScheduleJobEnum", rc);
            return false;
        }
        const AT_ENUM *jobs = static_cast<const AT_ENUM *>(buffer.get());
        for (DWORD i = 0; jobs && i < read; ++i) {
            if (jobs[i].Command && std::wcscmp(jobs[i].Command, command) == 0) {
                *id_out = jobs[i].JobId;
                return true;
            }
        }
        if (rc != ERROR_MORE_DATA || read == 0) return false;
    }
    return false;
}

void remove_job(const char *install_dir, const char *argument) {
    std::string command = vz::cleanup_job_command(install_dir, argument,
                                                  vz::active_lead_byte_test());
    if (command.empty()) return;
    vz::HeapMem wide(nt_to_wide_dup(command.c_str()));
    if (!wide) return;
    DWORD id = 0;
    if (!find_job(static_cast<const wchar_t *>(wide.get()), &id)) return;
    DWORD rc = vz::directory_api().net_schedule_job_del(nullptr, id, id);
    if (rc != NERR_Success) VZ_TRACE_FAIL("NetScheduleJobDel", rc);
}

} // namespace

extern "C" void varuzav_remove_scrubbing_jobs(const char *install_dir) {
    if (!install_dir) return;
    try {
        remove_job(install_dir, "zcor_day");
        remove_job(install_dir, "zcor_wk");
    } catch (...) {
        // out of memory: nothing is reported
    }
}
