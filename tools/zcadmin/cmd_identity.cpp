// zcadmin identity [groups USER | offset SID | domain OFFSET], and the
// identity block of the report.
#include "zcadmin.h"
#include "varuzav.h"
#include <sddl.h>
#include <string>

namespace {

std::string sid_text(PSID sid) {
    if (!sid) return "(none)";
    char buf[200];
    return nt_sid_to_str(sid, buf, sizeof buf) ? std::string(buf) : std::string("(invalid)");
}

std::string narrow(const wchar_t *w) {
    if (!w) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

void print_domain(const char *label, PSID sid, int named, const char *name) {
    std::printf("%-16s %s", label, named ? name : "(unknown)");
    std::printf("  %s", sid_text(sid).c_str());
    DWORD offset = 0;
    if (sid && nt_domain_kind(sid, &offset) != NT_DOMAIN_UNKNOWN)
        std::printf("  offset 0x%lx", static_cast<unsigned long>(offset));
    std::printf("\n");
}

void print_summary() {
    PSID user = nullptr;
    std::printf("%-16s %s\n", "user SID", nt_get_user_sid(&user) ? sid_text(user).c_str() : "(none)");
    char name[256];
    int named = nt_account_domain_name(name, sizeof name);
    print_domain("account domain", nt_account_domain_sid(), named, name);
    named = nt_primary_domain_name(name, sizeof name);
    print_domain("primary domain", nt_primary_domain_sid(), named, name);
    std::printf("%-16s %d\n%-16s %d\n", "in domain", nt_in_domain(), "in DS domain",
                nt_in_ds_domain());
    const nt_trusted_domain_list *list = nt_trusted_domains();
    std::printf("%-16s %d\n", "trusted domains", list ? list->count : 0);
    for (int i = 0; list && i < list->count; ++i) {
        const nt_trusted_domain &d = list->domains[i];
        DWORD offset = ntx_get_trusted_posix_offset(d.sid, nullptr);
        std::printf("  %-20s %s  offset 0x%lx\n", d.name ? d.name : "", sid_text(d.sid).c_str(),
                    static_cast<unsigned long>(offset));
    }
    std::printf("%-16s %s\n", "product group", nt_product_group_name());
    std::printf("%-16s %s\n", "product group SID", sid_text(nt_product_group_sid()).c_str());
}

int print_groups(const std::string &user) {
    nt_user_groups *record = nullptr;
    if (nt_get_user_groups(user.c_str(), &record) != 0 || !record)
        return zc::fail("groups of " + user, GetLastError());
    std::printf("user           %s  %s\n", narrow(record->user_name).c_str(),
                sid_text(record->user_sid).c_str());
    std::printf("primary group  %s\n", sid_text(record->primary_group_sid).c_str());
    std::printf("groups         %d\n", record->count);
    for (int i = 0; i < record->count; ++i)
        std::printf("  %-40s %s\n", narrow(record->group_names[i]).c_str(),
                    sid_text(record->group_sids[i]).c_str());
    nt_free_user_groups(record);
    return 0;
}

int print_offset(const std::string &text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text.c_str(), &sid)) throw zc::UsageError("not a SID: " + text);
    const char *name = nullptr;
    DWORD offset = ntx_get_trusted_posix_offset(sid, &name);
    int kind = nt_domain_kind(sid, nullptr);
    LocalFree(sid);
    if (!offset) {
        std::printf("%s: no offset\n", text.c_str());
        return 1;
    }
    std::printf("%s  offset 0x%lx  domain %s  kind %d\n", text.c_str(),
                static_cast<unsigned long>(offset), name ? name : "", kind);
    return 0;
}

int print_domain_of(const std::string &text) {
    unsigned long offset = zc::parse_u32(text, "offset");
    const char *name = nullptr;
    PSID sid = ntx_trusted_posix_offset_to_domain_sid(offset, &name);
    if (!sid) {
        std::printf("0x%lx: no domain\n", offset);
        return 1;
    }
    std::printf("0x%lx  %s  %s\n", offset, sid_text(sid).c_str(), name ? name : "");
    return 0;
}

int cmd_identity(const zc::Args &args) {
    nt_init();
    if (args.empty()) {
        print_summary();
        return 0;
    }
    if (args.size() == 2 && args[0] == "groups") return print_groups(args[1]);
    if (args.size() == 2 && args[0] == "offset") return print_offset(args[1]);
    if (args.size() == 2 && args[0] == "domain") return print_domain_of(args[1]);
    throw zc::UsageError("identity takes no arguments, or groups USER, offset SID, domain OFFSET");
}

void report_identity() {
    nt_init();
    print_summary();
}

} // namespace

ZC_REGISTER_COMMAND("identity",
                    "identity\nidentity groups USER\nidentity offset SID\nidentity domain OFFSET",
                    cmd_identity);
ZC_REGISTER_REPORT(50, "identity", report_identity);
