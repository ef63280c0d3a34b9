// Test support shared by every test program.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace vzt {

// ---- debug-trace capture -------------------------------------------------
// OutputDebugStringA raises DBG_PRINTEXCEPTION_C; a vectored handler reads
// the text. Captures the lines of every thread while the object lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;
    std::vector<std::string> lines() const;
    // True when some line contains the text.
    bool contains(const std::string &text) const;
    void clear();
};

// ---- named lock ------------------------------------------------------------
// Holds a named mutex for the life of the object (bounded wait), so that test
// programs of both architectures do not work on the same keys at once.
class NamedLock {
public:
    explicit NamedLock(const char *name) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
        if (mutex_) WaitForSingleObject(mutex_, 120000);
    }
    ~NamedLock() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;
private:
    HANDLE mutex_;
};

// ---- registry sandbox ----------------------------------------------------
// Saves the product root (\Software\Orvent in both hives) on construction,
// empties it, and restores the saved trees on destruction. Test programs of
// both architectures run at once in one prefix: the sandbox holds the named
// mutex "Local\vzt-product-root-registry" for its whole life, so only one
// sandbox of any process owns the product root at a time (the mutex is
// recursive: a test that already holds it may open a sandbox).
class RegistrySandbox {
public:
    RegistrySandbox();
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox &) = delete;
    RegistrySandbox &operator=(const RegistrySandbox &) = delete;
private:
    HANDLE mutex_ = nullptr;
    std::string backup_;
};

// Writes / reads / deletes values directly (not through the library). Paths
// below HKEY_LOCAL_MACHINE\Software are reached in the 32-bit registry view,
// where the product keeps its machine-wide keys in both builds (the view
// that reg_view names); anything else in this program's own view.
REGSAM reg_view(HKEY hive, const std::string &path);
void reg_set_sz(HKEY hive, const std::string &path, const std::string &name, const std::string &v);
void reg_set_dword(HKEY hive, const std::string &path, const std::string &name, DWORD v);
void reg_set_raw(HKEY hive, const std::string &path, const std::string &name, DWORD type,
                 const void *data, DWORD size);
bool reg_get_raw(HKEY hive, const std::string &path, const std::string &name, DWORD *type,
                 std::vector<BYTE> *data);
bool reg_key_exists(HKEY hive, const std::string &path);
void reg_delete_tree(HKEY hive, const std::string &path);
void reg_delete_value(HKEY hive, const std::string &path, const std::string &name);

// ---- temporary directories -----------------------------------------------
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "\\" + name; }
private:
    std::string path_;
};
void remove_tree(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);

// ---- child processes ------------------------------------------------------
struct ChildResult {
    DWORD exit_code = 0xFFFFFFFF;
    std::string output;     // standard output and standard error together
    bool timed_out = false;
};

// Runs a command line with extra environment variables (NAME=VALUE, or
// NAME= to remove one) in this program's working directory.
ChildResult run_command(const std::string &command_line,
                        const std::map<std::string, std::string> &env = {},
                        DWORD timeout_ms = 120000);
// Starts this test program again running the child function NAME (see
// VZT_CHILD) with extra arguments; for state a library decides once per
// process.
ChildResult run_child(const std::string &name, const std::vector<std::string> &args = {},
                      const std::map<std::string, std::string> &env = {},
                      DWORD timeout_ms = 120000);
// Full path of this program and of the directory it lives in (with a
// trailing backslash).
std::string self_path();
std::string self_dir();

// In a child that probes for faults: an unhandled fault prints "fault CODE"
// and exits with 3 (no debugger is started, nothing waits).
void exit_on_fault();

using ChildFn = int (*)(const std::vector<std::string> &args);
bool register_child(const char *name, ChildFn fn);

} // namespace vzt

// Defines a child function: VZT_CHILD(name) { ...; return exit_code; }
#define VZT_CHILD(name)                                                           \
    static int vzt_child_##name(const std::vector<std::string> &args);            \
    static const bool vzt_child_reg_##name = ::vzt::register_child(#name, vzt_child_##name); \
    static int vzt_child_##name(const std::vector<std::string> &args)
