// The command text of the product's scheduled cleanup jobs (pure logic).
#include "install/install.h"
#include <cstring>

namespace vz {

std::string cleanup_job_command(const char *install_dir, const char *argument,
                                LeadByteTest lead) noexcept {
    if (!install_dir || !argument) return std::string();
    try {
        const bool quote = has_space(install_dir, lead);
        std::string cmd;
        if (quote) cmd += '"';
        cmd += install_dir;
        if (!ends_with_separator(install_dir, lead, true)) cmd += '\\';
        cmd += "bin\\disprun";
        cmd += quote ? "\" " : " ";
        cmd += argument;
        if (cmd.size() + 1 > kJobCommandBytes) return std::string();
        return cmd;
    } catch (...) {
        return std::string();
    }
}

} // namespace vz
