// Fixtures of the configuration-store tests.
#pragma once
#include "vztest.h"
#include "varuzav.h"
#include <string>
#include <vector>

namespace storetest {

// Test programs of both architectures do not work on the same keys at once.
using vzt::NamedLock;

// The product root emptied in both hives for the test, restored afterwards.
class ProductRoot : public ::testing::Test {
protected:
    NamedLock lock_{"Local\\vzt-product-root-registry"};
    vzt::RegistrySandbox sandbox_;
    std::string root_ = ntregy_get_common_key() + 1;   // without the leading backslash
};

// The driver's service key (machine hive) saved, emptied and restored.
class LyfsKeys : public ::testing::Test {
protected:
    static constexpr const char *kService = "SYSTEM\\CurrentControlSet\\Services\\lyfs";
    void SetUp() override;
    void TearDown() override;
    std::string params_ = std::string(kService) + "\\Parameters";
    std::string installed_ = std::string(kService) + "\\InstallParameters";
private:
    NamedLock lock_{"Local\\vzt-lyfs-service-registry"};
    std::string backup_;
    std::vector<std::string> saved_;     // the parameter keys that existed
    bool had_service_key_ = false;
};

// This machine's computer name (usable as a "remote" machine name), and a
// name that no connection reaches.
std::string computer_name();
constexpr const char *kUnreachableMachine = "\\\\vzt-no-such-host-7f3a";

// The raw bytes and type of a value; false when missing.
bool raw(HKEY hive, const std::string &path, const char *name, DWORD *type,
         std::vector<BYTE> *data);
std::string text_of(const std::vector<BYTE> &bytes);

} // namespace storetest
