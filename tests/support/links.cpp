#include "links.h"
#include <vector>

namespace vzt {
namespace {

// A command-line argument in double quotes (the test's own paths hold no
// quote).
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Starts a Unix program of the host (not waited for: see links.h).
bool start_unix(const std::string &command_line) {
    std::vector<char> cmd(command_line.begin(), command_line.end());
    cmd.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

template <typename Done>
bool poll(Done done, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(20);
    }
}

bool present(const std::string &path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

} // namespace

std::string unix_path_of(const std::string &path) {
    typedef char *(CDECL * to_unix_fn)(LPCWSTR);
    auto to_unix = reinterpret_cast<to_unix_fn>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!to_unix) return std::string();
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::string();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &w[0], n);
    char *u = to_unix(w.c_str());
    if (!u) return std::string();
    std::string out = u;
    HeapFree(GetProcessHeap(), 0, u);
    return out;
}

bool is_reparse_point(const std::string &path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Link::Link(const std::string &path, const std::string &target) : path_(path) {
    std::string unix_link = unix_path_of(path), unix_target = unix_path_of(target);
    if (unix_link.empty() || unix_target.empty()) {
        // Windows itself: a symbolic link (it needs the right to make one).
        DWORD a = GetFileAttributesA(target.c_str());
        DWORD flags = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)
                          ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        made_ = CreateSymbolicLinkA(path.c_str(), target.c_str(), flags) && present(path_);
        directory_ = flags != 0;
        return;
    }
    unix_ = true;
    if (!start_unix("Z:\\bin\\ln -s " + quoted(unix_target) + " " + quoted(unix_link))) return;
    made_ = poll([&] { return present(path_); }, 10000);
}

Link::~Link() { remove(); }

bool Link::remove() {
    // rm without -r removes the link itself, never what it points at.
    if (!made_ || !present(path_)) return true;
    if (!unix_)     // Windows removes the link itself
        return directory_ ? RemoveDirectoryA(path_.c_str()) != FALSE : DeleteFileA(path_.c_str()) != FALSE;
    std::string unix_link = unix_path_of(path_);
    if (unix_link.empty() || !start_unix("Z:\\bin\\rm -f " + quoted(unix_link))) return false;
    return poll([&] { return !present(path_); }, 10000);
}

} // namespace vzt
