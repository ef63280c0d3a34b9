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

zc::json sid_json(PSID sid) {
    char buf[200];
    if (sid && nt_sid_to_str(sid, buf, sizeof buf)) return buf;
    return nullptr;
}

std::string print_domain(const char *label, PSID sid, int named, const char *name) {
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %s  %s", label, named ? name : "(unknown)", sid_text(sid).c_str());
    std::string s = line;
    DWORD offset = 0;
    if (sid && nt_domain_kind(sid, &offset) != NT_DOMAIN_UNKNOWN) {
        std::snprintf(line, sizeof line, "  offset 0x%lx", static_cast<unsigned long>(offset));
        s += line;
    }
    return s + "\n";
}

zc::json domain_json(PSID sid, int named, const char *name) {
    DWORD offset = 0;
    bool known = sid && nt_domain_kind(sid, &offset) != NT_DOMAIN_UNKNOWN;
    return {{"name", named ? zc::json(zc::u8(name)) : zc::json(nullptr)},
            {"sid", sid_json(sid)},
            {"offset", known ? zc::json(offset) : zc::json(nullptr)}};
}

void print_summary() {
    PSID user = nullptr;
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "%-16s %s\n", "user SID", nt_get_user_sid(&user) ? sid_text(user).c_str() : "(none)");
    text += line;
    char name[256];
    int named = nt_account_domain_name(name, sizeof name);
    text += print_domain("account domain", nt_account_domain_sid(), named, name);
    named = nt_primary_domain_name(name, sizeof name);
    text += print_domain("primary domain", nt_primary_domain_sid(), named, name);
    std::snprintf(line, sizeof line, "%-16s %d\n%-16s %d\n", "in domain", nt_in_domain(), "in DS domain",
                  nt_in_ds_domain());
    text += line;
    const nt_trusted_domain_list *list = nt_trusted_domains();
    std::snprintf(line, sizeof line, "%-16s %d\n", "trusted domains", list ? list->count : 0);
    text += line;
    for (int i = 0; list && i < list->count; ++i) {
        const nt_trusted_domain &d = list->domains[i];
        DWORD offset = ntx_get_trusted_posix_offset(d.sid, nullptr);
        std::snprintf(line, sizeof line, "  %-20s %s  offset 0x%lx\n", d.name ? d.name : "", sid_text(d.sid).c_str(),
                      static_cast<unsigned long>(offset));
        text += line;
    }
    text += std::string("product group    ") + nt_product_group_name() + "\n";
    text += "product group SID " + sid_text(nt_product_group_sid()) + "\n";
    shmem_area_t *area = nullptr;
    text += std::string("shared area      ") +
            (shmem_create_area(0, 1, &area) ? "attached" : "not attached: " + zc::area_not_attached_reason(true)) +
            "\n";
    zc::out("%s", text.c_str());
}

zc::json summary_json() {
    PSID user = nullptr;
    char name[256];
    zc::json j;
    j["user_sid"] = nt_get_user_sid(&user) ? sid_json(user) : zc::json(nullptr);
    int named = nt_account_domain_name(name, sizeof name);
    j["account_domain"] = domain_json(nt_account_domain_sid(), named, name);
    named = nt_primary_domain_name(name, sizeof name);
    j["primary_domain"] = domain_json(nt_primary_domain_sid(), named, name);
    j["primary_domain"]["workgroup"] = named && !nt_primary_domain_sid();
    j["in_domain"] = nt_in_domain() != 0;
    j["in_ds_domain"] = nt_in_ds_domain() != 0;
    zc::json trusted = zc::json::array();
    const nt_trusted_domain_list *list = nt_trusted_domains();
    for (int i = 0; list && i < list->count; ++i) {
        const nt_trusted_domain &d = list->domains[i];
        trusted.push_back({{"name", zc::u8(d.name ? d.name : "")},
                           {"sid", sid_json(d.sid)},
                           {"offset", ntx_get_trusted_posix_offset(d.sid, nullptr)}});
    }
    j["trusted_domains"] = trusted;
    j["product_group"] = zc::u8(nt_product_group_name());
    j["product_group_sid"] = sid_json(nt_product_group_sid());
    shmem_area_t *area = nullptr;
    bool attached = shmem_create_area(0, 1, &area) != 0;
    j["shared_area"] = attached ? zc::json{{"attached", true}}
                                : zc::json{{"attached", false}, {"reason", zc::u8(zc::area_not_attached_reason(true))}};
    return j;
}

int identity_summary(zc::Call &call) {
    nt_init();
    if (call.json()) zc::print_json(summary_json());
    else print_summary();
    return zc::kExitOk;
}

int identity_groups(zc::Call &call) {
    nt_init();
    const std::string &user = call.args[0];
    nt_user_groups *record = nullptr;
    if (nt_get_user_groups(user.c_str(), &record) != 0 || !record) {
        DWORD e = GetLastError();
        return call.fail_code(user, e ? e : ERROR_NONE_MAPPED);
    }
    if (call.json()) {
        zc::json groups = zc::json::array();
        for (int i = 0; i < record->count; ++i)
            groups.push_back({{"name", zc::u8(zc::ansi(record->group_names[i]))}, {"sid", sid_json(record->group_sids[i])}});
        zc::print_json({{"user", zc::u8(zc::ansi(record->user_name))},
                        {"user_sid", sid_json(record->user_sid)},
                        {"primary_group_sid", sid_json(record->primary_group_sid)},
                        {"groups", groups}});
    } else {
        std::string text = "user           " + zc::ansi(record->user_name) + "  " + sid_text(record->user_sid) + "\n";
        text += "primary group  " + sid_text(record->primary_group_sid) + "\n";
        text += "groups         " + std::to_string(record->count) + "\n";
        char line[512];
        for (int i = 0; i < record->count; ++i) {
            std::snprintf(line, sizeof line, "  %-40s %s\n", zc::ansi(record->group_names[i]).c_str(),
                          sid_text(record->group_sids[i]).c_str());
            text += line;
        }
        zc::out("%s", text.c_str());
    }
    nt_free_user_groups(record);
    return zc::kExitOk;
}

int identity_offset(zc::Call &call) {
    nt_init();
    const std::string &text = call.args[0];
    PSID sid = nullptr;
    if (!ConvertStringSidToSidA(text.c_str(), &sid)) call.usage("not a SID: '" + text + "'");
    const char *name = nullptr;
    DWORD offset = ntx_get_trusted_posix_offset(sid, &name);
    int kind = nt_domain_kind(sid, nullptr);
    LocalFree(sid);
    if (!offset) return call.fail(text, "no offset: not a domain this machine maps");
    if (call.json())
        zc::print_json({{"sid", text}, {"offset", offset}, {"domain", zc::u8(name ? name : "")}, {"kind", kind}});
    else
        zc::out("%s  offset 0x%lx  domain %s  kind %d\n", text.c_str(), static_cast<unsigned long>(offset),
                name ? name : "", kind);
    return zc::kExitOk;
}

int identity_domain(zc::Call &call) {
    nt_init();
    unsigned long offset;
    try {
        offset = zc::parse_u32(call.args[0], "offset");
    } catch (const zc::UsageError &e) {
        call.usage(e.what());
    }
    const char *name = nullptr;
    PSID sid = ntx_trusted_posix_offset_to_domain_sid(offset, &name);
    if (!sid) return call.fail(call.args[0], "no domain has this offset");
    if (call.json())
        zc::print_json({{"offset", offset}, {"sid", sid_json(sid)}, {"domain", zc::u8(name ? name : "")}});
    else
        zc::out("0x%lx  %s  %s\n", offset, sid_text(sid).c_str(), name ? name : "");
    return zc::kExitOk;
}

void report_identity() {
    nt_init();
    print_summary();
}

zc::json report_identity_data() {
    nt_init();
    return summary_json();
}

} // namespace

ZC_REGISTER_FAMILY(
    "identity", "the caller's identity, domains and the product group",
    {{"", "", "user SID, domains, trusted domains and the product group", 0, 0, {zc::kOptJson}, identity_summary},
     {"groups", "USER", "the user's SID, primary group and groups", 1, 1, {zc::kOptJson}, identity_groups},
     {"offset", "SID", "the id offset of the SID's domain", 1, 1, {zc::kOptJson}, identity_offset},
     {"domain", "OFFSET", "the domain that has the id offset", 1, 1, {zc::kOptJson}, identity_domain}});
ZC_REGISTER_REPORT_JSON(50, "identity", report_identity, report_identity_data);
