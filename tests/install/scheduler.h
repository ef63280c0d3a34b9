// The system's job scheduler service ("Schedule") for the cleanup-job tests:
// started or stopped through the service manager with bounded waits, and
// jobs added and listed through the real scheduler.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace bkt {

// True when the service runs (it was started and reached the state within
// the time-out).
bool start_scheduler();
// True when the service is stopped now (Wine's scheduler, once started in a
// prefix, does not stop again, so tests do not try).
bool scheduler_is_stopped();

// Holds the named mutex "Local\vzt-job-scheduler" for its life: the
// scheduler is one per prefix, and it renumbers its jobs when another
// program changes them, so tests that add and remove jobs take turns.
class SchedulerTurn {
public:
    SchedulerTurn();
    ~SchedulerTurn();
    SchedulerTurn(const SchedulerTurn &) = delete;
    SchedulerTurn &operator=(const SchedulerTurn &) = delete;
private:
    HANDLE mutex_;
};

struct Job {
    DWORD id;
    std::wstring command;
};
// Adds a daily job with the command: 0 with *id, or the error.
DWORD add_job(const std::wstring &command, DWORD *id);
// Every job of the local machine (empty when the scheduler cannot be asked).
std::vector<Job> list_jobs();
// Deletes every job whose command contains the text.
void delete_jobs_containing(const std::wstring &text);

} // namespace bkt
