// The active code page's lead-byte test for path splitting.
#include <windows.h>
#include "ntregy/regpath.h"

namespace vz {
namespace {
bool is_lead(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }
} // namespace

LeadByteTest active_lead_byte_test() {
    CPINFO info;
    if (::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1) return is_lead;
    return nullptr;
}
} // namespace vz
