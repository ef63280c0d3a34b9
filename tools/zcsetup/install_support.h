// What the unattended install and the uninstall share: owners of what
// they open, the payload and shortcut tables, and small helpers.
#pragma once
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <string>
#include <vector>
#include "install.h"
#include "steps_support.h"

namespace zcsetup {

// The library's helpers, tables and record, by their plain names here.
using namespace zcsteps;

// The payload: components with the files they install (below the target)
// and where the files come from (this program's own folder).
struct PayloadComponent {
    const char *name;
    const char *archive;
    std::vector<const char *> files;     // a trailing backslash: a folder
};
inline const PayloadComponent kPayloadComponents[] = {
    {"Zelcor programs", "programs", {"varuzav.dll", "liborventks.dll", "zcadmin.exe", "testsvc.exe", "resdll\\", "bin\\"}},
    {"Configuration doctor", "doctor", {"zcdoc.dll", "zcdoctor.exe"}},
    {"Sample data", "samples", {}},
};

// The shortcuts: label, program (below the target), arguments, the list
// (0 programs, 1 documents), the component, the start-menu folder (0 the
// product's, 1 the administration one).
struct Shortcut {
    const char *label, *program, *arguments;
    int kind;
    const char *component;
    int folder;
};
inline const Shortcut kShortcuts[] = {
    {"Zelcor Admin", "zcadmin.exe", "--help", 0, "Zelcor programs", 0},
    {"Configuration Doctor", "zcdoctor.exe", "", 0, "Configuration doctor", 1},
    {"Sample Data", "samples", "", 1, "Sample data", 0},
};

// ---- helpers ----------------------------------------------------------------

// One step's line: "name:" in a column of 28, then its result.
void print_step(const std::string &name, const std::string &result);
// The longest password read from standard input; a longer one is refused.
constexpr size_t kMaxPassword = 1023;
std::string exe_dir();
bool read_password(std::string *out);
bool write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path, bool *ok);
void list_tree(const std::string &root, const std::string &rel, std::vector<std::string> *files,
               std::vector<std::string> *dirs);
bool copy_tree(const std::string &from, const std::string &to);
HRESULT make_link(const std::string &link, const std::string &program, const std::string &args,
                  const std::string &workdir);
// This program run again as the steps' helper process.
zcsteps::HelperRun self_helper();
std::string hex(HRESULT hr);

} // namespace zcsetup
