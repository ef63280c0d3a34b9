#include "file_printer.h"
#include "vztest.h"
#include "dialog_kit.h"
#include <winspool.h>

namespace vzt {

FilePrinter::FilePrinter(const std::string &file) : file_(file) {
    ws_ = ::LoadLibraryA("winspool.drv");
    if (!ws_) {
        error_ = ::GetLastError();
        return;
    }
    auto get_dir = reinterpret_cast<BOOL(WINAPI *)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD)>(
        proc("GetPrinterDriverDirectoryA"));
    auto add_driver = reinterpret_cast<BOOL(WINAPI *)(LPSTR, DWORD, LPBYTE)>(proc("AddPrinterDriverA"));
    auto add_printer = reinterpret_cast<HANDLE(WINAPI *)(LPSTR, DWORD, LPBYTE)>(proc("AddPrinterA"));
    auto close = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(proc("ClosePrinter"));
    if (!get_dir || !add_driver || !add_printer || !close) {
        error_ = ERROR_PROC_NOT_FOUND;
        return;
    }
    char dir[MAX_PATH];
    DWORD need = 0;
    HRSRC r = ::FindResourceA(ws_, MAKEINTRESOURCEA(1), "PPDFILE");
    if (!get_dir(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &need) || !r) {
        error_ = ::GetLastError();
        return;
    }
    const char *ppd = static_cast<const char *>(::LockResource(::LoadResource(ws_, r)));
    write_file(std::string(dir) + "\\vzt-generic.ppd", std::string(ppd, ::SizeofResource(ws_, r)));
    DRIVER_INFO_3A di{};
    di.cVersion = 3;
    di.pName = const_cast<char *>("Wine PostScript Driver");
    di.pDriverPath = const_cast<char *>("wineps.drv");
    di.pDataFile = const_cast<char *>("vzt-generic.ppd");
    di.pConfigFile = const_cast<char *>("wineps.drv");
    add_driver(nullptr, 3, reinterpret_cast<LPBYTE>(&di));     // already there is fine
    std::string program = self_path();
    program = program.substr(program.find_last_of('\\') + 1);
    name_ = "Zelcor Test " + program.substr(0, program.find_last_of('.')) + (sizeof(void *) == 8 ? " x64" : " x86");
    PRINTER_INFO_2A pi{};
    pi.pPrinterName = const_cast<char *>(name_.c_str());
    pi.pPortName = const_cast<char *>(file_.c_str());
    pi.pDriverName = di.pName;
    pi.pPrintProcessor = const_cast<char *>("WinPrint");
    pi.pDatatype = const_cast<char *>("RAW");
    HANDLE h = add_printer(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!h) {
        error_ = ::GetLastError();
        return;
    }
    close(h);
    ok_ = true;
}

FilePrinter::~FilePrinter() {
    if (ok_) {
        auto open = reinterpret_cast<BOOL(WINAPI *)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA)>(proc("OpenPrinterA"));
        auto del = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(proc("DeletePrinter"));
        auto close = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(proc("ClosePrinter"));
        PRINTER_DEFAULTSA pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        if (open && del && close && open(const_cast<char *>(name_.c_str()), &h, &pd)) {
            del(h);
            close(h);
        }
    }
    if (ws_) ::FreeLibrary(ws_);
}

HDC FilePrinter::create_dc() const { return ok_ ? ::CreateDCA(nullptr, name_.c_str(), nullptr, nullptr) : nullptr; }

bool FilePrinter::make_default() const {
    auto set = reinterpret_cast<BOOL(WINAPI *)(LPCSTR)>(proc("SetDefaultPrinterA"));
    return ok_ && set && set(name_.c_str());
}

std::string FilePrinter::wait_for_job(DWORD timeout_ms) const {
    std::string ps;
    pump_until([&] {
        ps = ::GetFileAttributesA(file_.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : read_file(file_);
        return ps.find("%%EOF") != std::string::npos;
    }, timeout_ms);
    return ps;
}

void *FilePrinter::proc(const char *name) const {
    return ws_ ? reinterpret_cast<void *>(::GetProcAddress(ws_, name)) : nullptr;
}

} // namespace vzt
