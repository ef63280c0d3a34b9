// zcadmin as the by-name tests start it: the tool beside this program, its
// exit code and output, and a text of every key and value below a registry
// key, to compare before and after a command.
#pragma once
#include "vztest.h"
#include <algorithm>
#include <string>
#include <vector>

namespace zct {

inline std::string tool() { return "\"" + vzt::self_dir() + "zcadmin.exe\""; }

struct Outcome {
    DWORD exit_code;
    std::string output;
};

// zcadmin ARGS, its output with the carriage returns taken out.
inline Outcome zcadmin(const std::string &args) {
    vzt::ChildResult r = vzt::run_command(tool() + " " + args, {}, 60000);
    std::string out = r.output;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return {r.exit_code, out};
}

// Every key, value name, type and byte below the key, in one text (sam: the
// registry view).
inline void walk(HKEY parent, const std::string &path, REGSAM sam, std::string *out) {
    HKEY key;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ | sam, &key) != ERROR_SUCCESS) {
        *out += "[" + path + "] absent\n";
        return;
    }
    *out += "[" + path + "]\n";
    std::vector<std::string> subkeys;
    char name[512];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (RegEnumKeyExA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name, type = 0, len = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, i, name, &n, nullptr, &type, data.data(), &len) != ERROR_SUCCESS) break;
        *out += std::string(name) + " " + std::to_string(type) + " " +
                std::string(reinterpret_cast<const char *>(data.data()), len) + "\n";
    }
    RegCloseKey(key);
    for (const std::string &s : subkeys) walk(parent, path + "\\" + s, sam, out);
}

// The same in the view the product's keys live in.
inline void walk(HKEY parent, const std::string &path, std::string *out) {
    walk(parent, path, vzt::reg_view(parent, path), out);
}

} // namespace zct
