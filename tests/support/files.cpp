#include "vztest.h"
#include "file_tree.h"
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vzt {

TempDir::TempDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%svzt-%lu-%ld-%d", base, GetCurrentProcessId(),
                      InterlockedIncrement(&counter), attempt);
        if (CreateDirectoryA(name, nullptr)) {
            path_ = name;
            return;
        }
    }
    ADD_FAILURE() << "cannot create a temporary directory";
}

TempDir::~TempDir() {
    if (!path_.empty()) remove_tree(path_);
}

void remove_tree(const std::string &path) { vzfiles::remove_tree(path); }

void write_file(const std::string &path, const std::string &contents) {
    vzfiles::write_file(path, contents);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace vzt
