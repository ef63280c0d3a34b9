// The install's and the uninstall's log: every line the program prints,
// with its time, in a new file below %ProgramData%\Zelcor\Logs. The folders
// are the administrators' alone (created, or reset, with a protected access
// list); a link in their place is refused, and a file is never reused or
// appended to: each run makes its own with CREATE_NEW.
#pragma once
#include <string>

namespace zcsetup {

// Opens the log of this run ("install" or "uninstall"): false with *why
// when there is none (the run goes on without it).
bool open_log(const char *kind, std::string *path, std::string *why);
// The path of the open log ("" when none).
const std::string &log_path();
// printf to standard output, and to the log when one is open, each line
// there preceded by the local time ("2027-01-04 18:17:44 ").
void say_out(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace zcsetup
