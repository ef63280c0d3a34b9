// Small helpers of the unattended install and the uninstall.
#include "install_support.h"
#include "setup_log.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace zcsetup {

void print_step(const std::string &name, const std::string &result) {
    say_out("%-28s %s\n", name.empty() ? "" : (name + ":").c_str(), result.c_str());
    std::fflush(stdout);
}

std::string exe_dir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n < MAX_PATH ? n : 0);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// A password from standard input: one line, without echo on a console.
bool read_password(std::string *out) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = GetConsoleMode(in, &mode) != 0;
    if (console) {
        std::fprintf(stderr, "Password of the service account: ");
        SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
    }
    out->clear();
    out->reserve(kMaxPassword + 1);      // no copies of it left behind by growing
    bool got = false;
    char c = 0;
    for (;;) {
        DWORD n = 0;
        if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        got = true;
        if (c == '\n') break;
        if (c != '\r') *out += c;
        if (out->size() > kMaxPassword) break;
    }
    SecureZeroMemory(&c, sizeof c);        // the last character read
    if (console) {
        SetConsoleMode(in, mode);
        std::fprintf(stderr, "\n");
    }
    if (out->size() > kMaxPassword) {       // refused, not cut
        SecureZeroMemory(&(*out)[0], out->size());
        out->clear();
        return false;
    }
    return got;
}

bool write_file(const std::string &path, const std::string &text) {
    Handle f;
    f.h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    return WriteFile(f.h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
}

std::string read_file(const std::string &path, bool *ok) {
    *ok = false;
    Handle f;
    f.h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f.h, buf, sizeof buf, &n, nullptr) && n > 0 && text.size() < (1u << 20)) text.append(buf, n);
    *ok = true;
    return text;
}

// The files of a tree, relative to its root, and its folders (parents
// first).
void list_tree(const std::string &root, const std::string &rel, std::vector<std::string> *files,
               std::vector<std::string> *dirs) {
    WIN32_FIND_DATAA fd;
    std::string here = rel.empty() ? root : root + "\\" + rel;
    FindHandle find;
    find.h = FindFirstFileA((here + "\\*").c_str(), &fd);
    if (find.h == INVALID_HANDLE_VALUE) return;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            dirs->push_back(r);
            list_tree(root, r, files, dirs);
        } else {
            files->push_back(r);
        }
    } while (FindNextFileA(find.h, &fd));
}

bool copy_tree(const std::string &from, const std::string &to) {
    CreateDirectoryA(to.c_str(), nullptr);
    std::vector<std::string> files, dirs;
    list_tree(from, "", &files, &dirs);
    for (const std::string &d : dirs) CreateDirectoryA((to + "\\" + d).c_str(), nullptr);
    for (const std::string &f : files)
        if (!CopyFileA((from + "\\" + f).c_str(), (to + "\\" + f).c_str(), FALSE)) return false;
    return true;
}

// The common programs folder of the start menu.

HRESULT make_link(const std::string &link, const std::string &program, const std::string &args,
                  const std::string &workdir) {
    Com<IShellLinkA> sl;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void **>(&sl.p));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = sl.p->SetPath(program.c_str()))) return hr;
    if (!args.empty() && FAILED(hr = sl.p->SetArguments(args.c_str()))) return hr;
    if (FAILED(hr = sl.p->SetWorkingDirectory(workdir.c_str()))) return hr;
    Com<IPersistFile> pf;
    if (FAILED(hr = sl.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&pf.p)))) return hr;
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH) == 0) return E_INVALIDARG;
    return pf.p->Save(wide, TRUE);
}

// This program again with one of its helper arguments, as the steps' helper.
zcsteps::HelperRun self_helper() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return [](zcsteps::Helper) { return static_cast<DWORD>(ERROR_BUFFER_OVERFLOW); };
    return zcsteps::helper_process("\"" + std::string(self, n) + "\"");
}

std::string hex(HRESULT hr) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
    return b;
}

} // namespace zcsetup
