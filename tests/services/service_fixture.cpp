#include "service_fixture.h"
#include <cstdio>

namespace vzt {

std::string bin_dir() { return self_dir(); }

InstallDir::InstallDir() {
    CreateDirectoryA(dir_.file("bin").c_str(), nullptr);
    CopyFileA((bin_dir() + "testsvc.exe").c_str(), dir_.file("testsvc.exe").c_str(), FALSE);
    for (const char *exe : {"bin\\brkd_server.exe", "bin\\vozirov.exe", "bin\\zccredmgr.exe"})
        CopyFileA((bin_dir() + "helper_fakesvc.exe").c_str(), dir_.file(exe).c_str(), FALSE);
}

void InstallDir::fake(const std::string &relative, const std::string &mode) {
    std::string exe = dir_.file(relative);
    CopyFileA((bin_dir() + "helper_fakesvc.exe").c_str(), exe.c_str(), FALSE);
    std::string base = exe.substr(0, exe.find_last_of('.'));
    write_file(base + ".mode", mode);
}

std::string InstallDir::recorded_args(const std::string &relative) const {
    std::string exe = dir_.file(relative);
    std::string file = exe.substr(0, exe.find_last_of('.')) + ".args";
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
    return read_file(file);
}

void ServiceTest::SetUp() {
    lock_ = std::make_unique<ServiceManagerLock>();
    ASSERT_TRUE(warm_up_service_manager(bin_dir() + "testsvc.exe"));
    remove_table_services();
}

void ServiceTest::TearDown() {
    remove_table_services();
    lock_.reset();
}

void ServiceTest::remove_table_services() {
    for (const char *name : {"Brkd", "VoziRov", "Lyfs", "zccredmgr"}) remove_service_hard(name);
    if (const char *test = varuzav_test_service_name()) remove_service_hard(test);
}

DWORD ServiceTest::state_of(const char *name) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return 0;
    SC_HANDLE s = OpenServiceA(scm, name, SERVICE_QUERY_STATUS);
    DWORD state = 0;
    SERVICE_STATUS st = {};
    if (s && QueryServiceStatus(s, &st)) state = st.dwCurrentState;
    if (s) CloseServiceHandle(s);
    CloseServiceHandle(scm);
    return state;
}

} // namespace vzt
