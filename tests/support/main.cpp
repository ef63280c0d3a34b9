// Test program entry: "--vzt-child=NAME ARGS..." runs a child function,
// anything else runs the tests.
#include "vztest.h"
#include <cstring>

namespace vzt {
int run_registered_child(const std::string &name, const std::vector<std::string> &args);
}

int main(int argc, char **argv) {
    if (argc >= 2 && std::strncmp(argv[1], "--vzt-child=", 12) == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        int rc = vzt::run_registered_child(argv[1] + 12, args);
        std::fflush(stdout);
        std::fflush(stderr);
        return rc;
    }
    // Wine shows no error dialogs for the crash tests.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
