// The password-test service taken out of the package's Binary table into a
// new folder that only the system and the administrators may write, for the
// time of the test; the file and the folder go when the owner does.
#pragma once
#include <windows.h>
#include <msiquery.h>
#include <string>

namespace zcmsica {

class TestServiceCopy {
public:
    TestServiceCopy() = default;
    ~TestServiceCopy();
    TestServiceCopy(const TestServiceCopy &) = delete;
    TestServiceCopy &operator=(const TestServiceCopy &) = delete;

    // Writes testsvc.exe from the Binary row "ZcTestSvc": 0, or the error
    // with *why.
    DWORD extract(MSIHANDLE session, std::string *why);
    const std::string &dir() const { return dir_; }

private:
    std::string dir_, file_;
};

} // namespace zcmsica
