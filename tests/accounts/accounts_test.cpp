// Users, groups and memberships against the simulated account database and
// domain controller.
#include "accounts_fixture.h"
#include <cstring>

namespace {

using acct::AccountsTest;

// Calls the exported account functions and checks what they return, what they put in the status
// argument and what they asked of the simulated system. Tests arrange state through dir and db,
// make a call, then read db.log, whose last entry is the latest logged account, group, rights or
// universal-name call. In those entries an empty server field means this machine and \\PDC1 the
// controller of the primary domain. Errors are injected through fields of db, which stay set until
// the test resets them, so the order of steps inside a test matters. The constant is the common
// start of the trace line written when a controller lookup fails; tests append the number that
// belongs to the operation.
const char kDcTrace[] = "NetGetDCName() at nt\\lib\\varuzav\\";

TEST_F(AccountsTest, InDomainComparesWithTheComputerName) {
    std::string lower = own;
    // tolower is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (auto &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(varuzav_in_domain(lower.c_str()), 0);
    EXPECT_EQ(varuzav_in_domain(own.c_str()), 0);
    // The dot counts as a domain here although the group and user calls below take it as this
    // machine; null gives 1 as well.
    EXPECT_EQ(varuzav_in_domain("."), 1);
    EXPECT_EQ(varuzav_in_domain("SIMDOM"), 1);
    EXPECT_EQ(varuzav_in_domain(nullptr), 1);
}

TEST_F(AccountsTest, ExistenceByAccountType) {
    // One expected status serves both calls. A 0 answer with status 0 means the name resolved to
    // another kind of account; ERROR_NONE_MAPPED means it did not resolve.
    struct Case {
        const char *domain, *name;
        int user, group, status;
    } cases[] = {
        {".", "localuser", 1, 0, 0},                  // this machine's account domain
        {"SIMDOM", "jdoe", 1, 0, 0},
        {"SIMDOM", "Developers", 0, 1, 0},            // a global group
        {".", "SimLocalDev", 0, 0, 0},                // a local group is no group here
        {"BUILTIN", "Users", 0, 0, 0},
        {"SIMDOM", "nobody-at-all", 0, 0, ERROR_NONE_MAPPED},
    };
    dir.fallback_real = false;
    for (const auto &c : cases) {
        // Starting from -1 shows that the call wrote the status; a status left alone could not
        // pass for 0.
        int status = -1;
        EXPECT_EQ(varuzav_does_user_exist(c.domain, c.name, &status), c.user) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        status = -1;
        EXPECT_EQ(varuzav_does_group_exist(c.domain, c.name, &status), c.group) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    // "." is qualified with the account domain's name.
    dir.log.clear();
    // A null status pointer is accepted. The lookup is recorded in dir.log, not in db.log, which
    // holds the account database calls.
    varuzav_does_user_exist(".", "localuser", nullptr);
    EXPECT_EQ(dir.log.back(), "LookupAccountName(," + own + "\\localuser)");
    // An over-long name is refused, never cut.
    std::string long_name(1100, 'x');
    int status = 0;
    EXPECT_EQ(varuzav_does_user_exist("SIMDOM", long_name.c_str(), &status), 0);
    EXPECT_EQ(status, ERROR_BUFFER_OVERFLOW);
}

TEST_F(AccountsTest, GroupsLocallyAndOnTheController) {
    // The capture runs for the whole test, so the emptiness check further down shows that neither
    // success nor ordinary refusals, such as a group that already exists, write a trace line.
    vzt::TraceCapture trace;
    EXPECT_EQ(varuzav_add_group(".", "zelcor"), 0u);
    // The dot selects a local group on this machine, hence NetLocalGroupAdd with an empty server
    // field; the domain case below uses NetGroupAdd on the controller.
    EXPECT_EQ(db.log.back(), "NetLocalGroupAdd(,zelcor)");
    EXPECT_EQ(db.last_group_comment,
              L"Group with joint ownership of Zelcor DB files - Used to allow service processes access to DB");
    // The existing-group error reaches the caller unchanged, unlike adding a member twice, which
    // is turned into 0.
    EXPECT_EQ(varuzav_add_group(".", "zelcor"), static_cast<DWORD>(ERROR_ALIAS_EXISTS));
    // This computer's own name is this machine too.
    EXPECT_EQ(varuzav_add_group(own.c_str(), "zelcor"), static_cast<DWORD>(ERROR_ALIAS_EXISTS));
    EXPECT_EQ(varuzav_remove_group(".", "zelcor"), 0u);
    EXPECT_EQ(db.log.back(), "NetLocalGroupDel(,zelcor)");
    EXPECT_EQ(varuzav_remove_group(".", "zelcor"), static_cast<DWORD>(ERROR_NO_SUCH_ALIAS));

    EXPECT_EQ(varuzav_add_group("SIMDOM", "zcdb"), 0u);
    EXPECT_EQ(db.log.back(), "NetGroupAdd(\\\\PDC1,zcdb)");
    // The domain name matches in any case, so this reaches the same controller and finds the group
    // just added.
    EXPECT_EQ(varuzav_add_group("simdom", "zcdb"), static_cast<DWORD>(NERR_GroupExists));
    int status = -1;
    // The simulated NetGroupAdd puts the group into the shared directory, so the name lookup
    // behind this call finds it with the type of a global group.
    EXPECT_EQ(varuzav_does_group_exist("SIMDOM", "zcdb", &status), 1);
    EXPECT_EQ(varuzav_remove_group("SIMDOM", "zcdb"), 0u);
    EXPECT_EQ(db.log.back(), "NetGroupDel(\\\\PDC1,zcdb)");
    EXPECT_TRUE(trace.lines().empty());

    // A domain whose controller cannot be found: the lookup's error, traced
    // with the operation's line.
    EXPECT_EQ(varuzav_add_group("NODOM", "zcdb"), static_cast<DWORD>(NERR_DCNotFound));
    // 0x995 is 2453, the value of NERR_DCNotFound, so trace and return value agree. 1611 belongs
    // to adding a group, 1669 to removing one.
    EXPECT_TRUE(trace.contains(std::string(kDcTrace) + "1611 failed with status=0x995"));
    EXPECT_EQ(varuzav_remove_group("NODOM", "zcdb"), static_cast<DWORD>(NERR_DCNotFound));
    EXPECT_TRUE(trace.contains(std::string(kDcTrace) + "1669 failed"));
}

TEST_F(AccountsTest, AddUserFillsTheServiceAccountRecordAndGrantsTheRight) {
    int existed = -1;
    ASSERT_EQ(varuzav_add_user(".", "zcsvc", "S3cret!", &existed), 0u);
    EXPECT_EQ(existed, 0);
    // This is a reference to the record that the simulated NetUserAdd overwrites on each call, so
    // its fields must be checked before the second varuzav_add_user below.
    const auto &r = db.last_user;
    EXPECT_EQ(r.name, L"zcsvc");
    EXPECT_EQ(r.password, L"S3cret!");
    EXPECT_EQ(r.comment, L"Account for all Zelcor service processes");
    EXPECT_EQ(r.full_name, L"Zelcor BRKD");
    EXPECT_EQ(r.logon_server, L"\\\\*");
    // The simulator stores a null string as an empty one, so this check and the next accept either
    // from the caller.
    EXPECT_EQ(r.home_dir, L"");
    EXPECT_EQ(r.script_path, L"");
    EXPECT_EQ(r.priv, static_cast<DWORD>(USER_PRIV_USER));
    EXPECT_EQ(r.flags, 0x10201u);
    EXPECT_EQ(r.acct_expires, 0xFFFFFFFFu);
    EXPECT_EQ(r.max_storage, 0xFFFFFFFFu);
    // The expected country and code page are read from the machine running the test, so no region
    // is assumed. The zeroed buffer keeps strtoul on a terminated string even if the locale call
    // fails.
    char country[11] = {};
    GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCOUNTRY, country, sizeof country);
    EXPECT_EQ(r.country, std::strtoul(country, nullptr, 10));
    EXPECT_EQ(r.code_page, GetACP());

    const sim::Account *a = find(host + L"\\zcsvc");
    ASSERT_NE(a, nullptr);
    int status = -1;
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "zcsvc", &status), 1);
    EXPECT_EQ(status, 0);
    // db.rights is keyed by the text of the SID. Comparing the whole vector shows that creating
    // the user granted this one right and nothing more.
    EXPECT_EQ(db.rights[sim::text(a->sid)], std::vector<std::wstring>{L"SeServiceLogonRight"});

    // Again: the account existed; the right is granted again, nothing deleted.
    ASSERT_EQ(varuzav_add_user(".", "zcsvc", "other", &existed), 0u);
    EXPECT_EQ(existed, 1);
    // The log is not cleared in this test, so the 2 is one grant from each varuzav_add_user call.
    // The simulator keeps a repeated right once.
    EXPECT_EQ(db.count("LsaAddAccountRights"), 2u);
    EXPECT_EQ(db.count("NetUserDel"), 0u);

    EXPECT_EQ(varuzav_remove_user(".", "zcsvc"), 0u);
    EXPECT_EQ(db.log.back(), "NetUserDel(,zcsvc)");
    EXPECT_EQ(varuzav_remove_user(".", "zcsvc"), static_cast<DWORD>(NERR_UserNotFound));
}

TEST_F(AccountsTest, AddUserUndoesOnlyItsOwnCreation) {
    // The simulated LsaAddAccountRights now fails before it stores anything, so account creation
    // succeeds and the step after it does not.
    db.add_rights_status = static_cast<NTSTATUS>(0xC0000022L);    // access denied
    int existed = -1;
    // Created here, then the grant fails: the account goes again.
    EXPECT_EQ(varuzav_add_user("SIMDOM", "zcdomsvc", "pw", &existed), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // existed is 0 even though the call failed: the name was free, which is what permits the
    // rollback. The directory check below confirms that the account is gone.
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(db.log.back(), "NetUserDel(\\\\PDC1,zcdomsvc)");
    EXPECT_EQ(find(L"SIMDOM\\zcdomsvc"), nullptr);
    // An account that was there before is never deleted.
    db.log.clear();
    EXPECT_EQ(varuzav_add_user("SIMDOM", "jdoe", "pw", &existed), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(db.count("NetUserDel"), 0u);
    EXPECT_NE(find(L"SIMDOM\\jdoe"), nullptr);
    // A name taken by a local group counts as existing too.
    db.add_rights_status = 0;
    // The simulated NetUserAdd answers ERROR_ALIAS_EXISTS, which is taken as existing. The grant
    // then refuses a name that is not a user. The injected rights error was reset first, so 1317
    // cannot come from the policy.
    EXPECT_EQ(varuzav_add_user(".", "SimLocalDev", "pw", &existed), static_cast<DWORD>(ERROR_NO_SUCH_USER));
    EXPECT_EQ(existed, 1);
    EXPECT_NE(find(host + L"\\SimLocalDev"), nullptr);
    // Any other creation error is returned, nothing granted.
    db.user_add_error = NERR_PasswordTooShort;
    db.log.clear();
    // The injected error is returned before the simulator looks up the name, so no account is
    // made. With the log cleared above, the count of 0 covers this call alone.
    EXPECT_EQ(varuzav_add_user(".", "fresh", "", &existed), static_cast<DWORD>(NERR_PasswordTooShort));
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(db.count("LsaAddAccountRights"), 0u);
}

TEST_F(AccountsTest, UserOperationsOnAMissingController) {
    vzt::TraceCapture trace;
    int existed = -1;
    EXPECT_EQ(varuzav_add_user("NODOM", "zcsvc", "pw", &existed), static_cast<DWORD>(NERR_DCNotFound));
    // existed is written as 0 even when the call stops at the controller lookup, before any
    // account could be created.
    EXPECT_EQ(existed, 0);
    EXPECT_TRUE(trace.contains(std::string(kDcTrace) + "1820 failed"));
    EXPECT_EQ(varuzav_remove_user("NODOM", "zcsvc"), static_cast<DWORD>(NERR_DCNotFound));
    EXPECT_TRUE(trace.contains(std::string(kDcTrace) + "1895 failed"));
    // The count matches by prefix, so NetUser covers both NetUserAdd and NetUserDel: neither was
    // sent.
    EXPECT_EQ(db.count("NetUser"), 0u);
}

TEST_F(AccountsTest, MembershipLocallyAndInTheDomain) {
    // The group is entered in dir.accounts, where names are looked up, and its member list in
    // db.members under the upper-case name, where the simulated member calls look.
    local_group(L"zelcor", {});
    const sim::Account *local = dir.find_name(host + L"\\localuser");
    ASSERT_NE(local, nullptr);
    // A local account goes into the local group by its SID.
    EXPECT_EQ(varuzav_add_user_to_group(".", "localuser", "zelcor"), 0u);
    EXPECT_EQ(db.log.back(), "NetLocalGroupAddMember(,zelcor," + sim::text(local->sid) + ")");
    // Already a member: 1378 becomes 0.
    EXPECT_EQ(varuzav_add_user_to_group(".", "localuser", "zelcor"), 0u);
    int status = -1;
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "zelcor", &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_remove_user_from_group(".", "localuser", "zelcor"), 0u);
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "zelcor", &status), 0);
    EXPECT_EQ(status, 0);
    // Removing returns every result unchanged.
    EXPECT_EQ(varuzav_remove_user_from_group(".", "localuser", "zelcor"),
              static_cast<DWORD>(ERROR_MEMBER_NOT_IN_ALIAS));

    // A domain account goes into the controller's global group.
    vzt::TraceCapture trace;
    EXPECT_EQ(varuzav_add_user_to_group("SIMDOM", "jdoe", "Testers"), 0u);
    EXPECT_EQ(db.log.back(), "NetGroupAddUser(\\\\PDC1,Testers,jdoe)");
    EXPECT_EQ(varuzav_add_user_to_group("SIMDOM", "jdoe", "Testers"), 0u);    // 2236 becomes 0
    // The group was joined as Testers and is asked for in lower case: group names are compared
    // without regard to case.
    EXPECT_EQ(varuzav_is_user_in_group("SIMDOM", "jdoe", "testers", &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_remove_user_from_group("SIMDOM", "jdoe", "Testers"), 0u);
    EXPECT_EQ(varuzav_remove_user_from_group("SIMDOM", "jdoe", "Testers"),
              static_cast<DWORD>(NERR_UserNotInGroup));
    restart_process_state();
    EXPECT_EQ(varuzav_is_user_in_group("SIMDOM", "jdoe", "Testers", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_is_user_in_group("SIMDOM", "jdoe", "Developers", &status), 1);
    // This capture began with the domain half of the test, so it shows that the repeated add and
    // the repeated removal leave no trace there.
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(AccountsTest, MembershipRefusals) {
    local_group(L"zelcor", {});
    vzt::TraceCapture trace;
    dir.fallback_real = false;
    struct Case {
        const char *domain, *user;
        DWORD rc;
    } cases[] = {
        {".", "SimLocalDev", ERROR_NO_SUCH_USER},        // a local group
        {"SIMDOM", "Developers", ERROR_NO_SUCH_USER},    // a global group
        {"SIMDOM", "ghost", ERROR_NONE_MAPPED},
    };
    // Adding and removing check the account the same way, so one expected code serves both. A name
    // of the wrong type gives ERROR_NO_SUCH_USER, an unknown name ERROR_NONE_MAPPED.
    for (const auto &c : cases) {
        EXPECT_EQ(varuzav_add_user_to_group(c.domain, c.user, "zelcor"), c.rc) << c.user;
        EXPECT_EQ(varuzav_remove_user_from_group(c.domain, c.user, "zelcor"), c.rc) << c.user;
    }
    // The two prefixes do not overlap, so the sum covers local and global group calls. Zero means
    // that every refusal came before a group was touched.
    EXPECT_EQ(db.count("NetLocalGroup") + db.count("NetGroup"), 0u);
    // A domain account of a domain without a reachable controller.
    sim::Account remote;
    // The account is entered in the directory so that its name resolves; what fails is then the
    // search for a controller of NODOM, not the name lookup.
    remote.domain = L"NODOM";
    remote.name = L"remote";
    remote.sid = sim::append_rid(other, 7);
    dir.accounts.push_back(remote);
    EXPECT_EQ(varuzav_add_user_to_group("NODOM", "remote", "zelcor"), static_cast<DWORD>(NERR_DCNotFound));
    EXPECT_TRUE(trace.contains(std::string(kDcTrace) + "1245 failed"));
    // The test's errors arrive in the status with a 0 answer.
    int status = 0;
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "nosuchgroup", &status), 0);
    EXPECT_EQ(status, ERROR_NO_SUCH_ALIAS);
    EXPECT_EQ(varuzav_is_user_in_group(".", "ghost", "zelcor", &status), 0);
    EXPECT_EQ(status, ERROR_NONE_MAPPED);
    EXPECT_EQ(varuzav_is_user_in_group("SIMDOM", "ghost", "Developers", &status), 0);
    EXPECT_NE(status, 0);
}

TEST_F(AccountsTest, MemberListsReadBatchByBatch) {
    std::vector<sim::Sid> many;
    // RIDs 10000 to 10099 under another domain's SID, so none of the hundred is the user looked
    // for.
    for (DWORD i = 0; i < 100; ++i) many.push_back(sim::append_rid(other, 10000 + i));
    ASSERT_NE(dir.find_name(host + L"\\localuser"), nullptr);
    // The SID is copied because local_group appends to dir.accounts, and growing a vector can
    // invalidate pointers to its elements.
    const sim::Sid user = dir.find_name(host + L"\\localuser")->sid;
    std::vector<sim::Sid> with_user = many;
    // With 8-byte pointers and 28-byte SIDs an entry takes 36 bytes, so 29 fit in 1056. Batches
    // then start at 0, 29, 58 and 87, which puts index 90 in the fourth.
    with_user[90] = user;                       // in the fourth batch
    local_group(L"BigGroup", with_user);
    local_group(L"BigOther", many);
    local_group(L"Empty", {});
    int status = -1;
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "BigGroup", &status), 1);
    EXPECT_EQ(status, 0);
    // Three is the lower bound because the batch size depends on the pointer size: with 4-byte
    // pointers an entry takes 32 bytes, 33 fit, and index 90 is already in the third batch.
    ASSERT_GE(db.member_requests.size(), 3u);
    for (DWORD r : db.member_requests) EXPECT_EQ(r, 1056u);

    db.member_requests.clear();
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "BigOther", &status), 0);
    EXPECT_EQ(status, 0);
    // Read to the end: every batch of as many entries as fit 1056 bytes.
    size_t per_batch = 1056 / (sizeof(PSID) + many[0].size());
    // Division rounded up: with 29 per batch, (100 + 28) / 29 gives 4 calls. The group name in the
    // prefix keeps the earlier BigGroup calls out of the count.
    EXPECT_EQ(db.count("NetLocalGroupGetMembers(,BigOther"), (100 + per_batch - 1) / per_batch);
    // The simulator returns success with no entries and a null buffer for an empty group, which
    // has to come out as a plain no.
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "Empty", &status), 0);
    EXPECT_EQ(status, 0);

    // Too small a request: count grows to the reported total, else base by 1024.
    db.members_min_request = 1400;
    db.member_requests.clear();
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "BigGroup", &status), 1);
    ASSERT_GE(db.member_requests.size(), 2u);
    EXPECT_EQ(db.member_requests[0], 1056u);
    // The refused call still reported a total of 100, so the second request is 1024 + 4 * 100 =
    // 1424 bytes, enough for the minimum of 1400.
    EXPECT_EQ(db.member_requests[1], 1024u + 4 * 100);
    local_group(L"Few", {user});
    db.members_min_request = 3000;
    db.member_requests.clear();
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "Few", &status), 1);
    // The total of 1 is below the count already asked for, so the base grows instead: 1056, 2080,
    // then 3104, the first to reach 3000.
    EXPECT_EQ(db.member_requests, (std::vector<DWORD>{1056, 2080, 3104}));
    // A system that never takes a request gives up with its answer.
    db.members_min_request = 0xFFFFFFFF;
    // No request the code makes can reach this minimum, so the growth has to end at its ceiling;
    // otherwise the call would never return.
    EXPECT_EQ(varuzav_is_user_in_group(".", "localuser", "Few", &status), 0);
    EXPECT_EQ(status, NERR_BufTooSmall);
}

TEST_F(AccountsTest, LogonRight) {
    const sim::Account *local = dir.find_name(host + L"\\localuser");
    ASSERT_NE(local, nullptr);
    int status = -1;
    // No rights at all: 0 with status 2.
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
    db.rights[sim::text(local->sid)] = {L"SeServiceLogonRight", L"SeBatchLogonRight"};
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 1);
    EXPECT_EQ(status, 0);
    // Exact and case-sensitive.
    db.rights[sim::text(local->sid)] = {L"seservicelogonright", L"SeServiceLogonRightX"};
    // Here the policy did list rights, only not the wanted one, so the status is 0 and not the 2
    // reported for an account without any.
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, 0);

    db.rights.clear();
    EXPECT_EQ(varuzav_grant_logon_svc_right(".", "localuser"), 0u);
    EXPECT_EQ(db.rights[sim::text(local->sid)], std::vector<std::wstring>{L"SeServiceLogonRight"});
    // A second right makes it visible that removal takes one right by name: the log says some, not
    // all, and the batch right survives.
    db.rights[sim::text(local->sid)].push_back(L"SeBatchLogonRight");
    EXPECT_EQ(varuzav_remove_logon_svc_right(".", "localuser"), 0u);
    EXPECT_EQ(db.log.back(), "LsaRemoveAccountRights(" + sim::text(local->sid) + ",some)");
    EXPECT_EQ(db.rights[sim::text(local->sid)], std::vector<std::wstring>{L"SeBatchLogonRight"});
    // Three queries opened the policy with 0x20801, then the grant and the removal with 0xF0FFF.
    // The list is in call order, so a rights call added above changes it.
    EXPECT_EQ(db.policy_access, (std::vector<ACCESS_MASK>{0x20801, 0x20801, 0x20801, 0xF0FFF, 0xF0FFF}));

    // Not a user: 1317 before the policy is opened.
    db.policy_access.clear();
    EXPECT_EQ(varuzav_grant_logon_svc_right("SIMDOM", "Developers"), static_cast<DWORD>(ERROR_NO_SUCH_USER));
    EXPECT_EQ(varuzav_remove_logon_svc_right(".", "SimLocalDev"), static_cast<DWORD>(ERROR_NO_SUCH_USER));
    EXPECT_EQ(varuzav_has_logon_svc_right("SIMDOM", "Developers", &status), 0);
    EXPECT_EQ(status, ERROR_NO_SUCH_USER);
    // The list was cleared before these three calls, so its emptiness shows that the account type
    // is checked before the policy is opened.
    EXPECT_TRUE(db.policy_access.empty());

    // The policy's errors, converted.
    db.open_rights_status = static_cast<NTSTATUS>(0xC0000022L);
    EXPECT_EQ(varuzav_grant_logon_svc_right(".", "localuser"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    // The open error has to be lifted first, or the removal would stop there and never reach the
    // status injected next.
    db.open_rights_status = 0;
    db.remove_rights_status = static_cast<NTSTATUS>(0xC0000034L);
    EXPECT_EQ(varuzav_remove_logon_svc_right(".", "localuser"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // An enumeration that fails otherwise: the broker service is asked, and
    // with no broker running under the account the answer stays 0.
    db.enumerate_rights_status = static_cast<NTSTATUS>(0xC0000022L);
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
}

TEST_F(AccountsTest, DomainNames) {
    char buf[128];
    EXPECT_EQ(varuzav_what_domain(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "SIMDOM");
    // SIMDOM needs 7 bytes with its terminator, so a 3-byte buffer is refused.
    EXPECT_EQ(varuzav_what_domain(buf, 3), 0);

    std::string long_name(200, 'L');
    // The enumeration takes no buffer size, so the limit on a name lies in the function itself.
    // 200 characters would overrun the 128 bytes of buf.
    dir.trusted.push_back({std::wstring(long_name.begin(), long_name.end()), sim::append_rid(other, 1), true, 0});
    dir.trusted.push_back({L"TRUST4", sim::append_rid(other, 2), true, 0});
    restart_process_state();
    std::vector<std::string> names;
    varuzav_domain_enum *state = nullptr;
    // A null state starts the enumeration and each call moves it on until 0 is returned. The limit
    // of 10 names ends the test if that never happens.
    while (varuzav_enum_domains(buf, &state)) {
        names.push_back(buf);
        ASSERT_LT(names.size(), 10u);
    }
    // The over-long name is passed over, never cut.
    EXPECT_EQ(names, (std::vector<std::string>{"SIMDOM", "TRUST1", "TRUST2", "TRUST3", "TRUST4"}));
    // The finished state is a marker and not null, because null would start the enumeration over
    // again.
    EXPECT_EQ(state, VARUZAV_DOMAIN_ENUM_DONE);
    EXPECT_EQ(varuzav_enum_domains(buf, &state), 0);       // passed again after the end
    // A stale copy of a finished record is not touched either.
    varuzav_domain_enum *first = nullptr;
    ASSERT_EQ(varuzav_enum_domains(buf, &first), 1);
    // The loop below advances and finishes through first, while copy keeps the value from the
    // first call, so it names a record that has ended.
    varuzav_domain_enum *copy = first;
    while (varuzav_enum_domains(buf, &first)) {
    }
    EXPECT_EQ(varuzav_enum_domains(buf, &copy), 0);

    // No primary domain name: 0 at once, the state stays empty.
    dir.query_status = static_cast<NTSTATUS>(0xC0000022L);
    restart_process_state();
    state = nullptr;
    EXPECT_EQ(varuzav_enum_domains(buf, &state), 0);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(varuzav_what_domain(buf, sizeof buf), 0);
}

TEST_F(AccountsTest, UniversalNames) {
    db.drives["Z:"] = "\\\\fileserver\\zelcor";
    char path[260];
    std::strcpy(path, "Z:\\vobs\\main");
    // The result replaces the text in place and may be longer: 12 characters become 29 here. The
    // call takes no size, so the caller must supply the full buffer.
    EXPECT_EQ(varuzav_unc_from_dmpath(path), 0u);
    EXPECT_STREQ(path, "\\\\fileserver\\zelcor\\vobs\\main");
    // Already universal: untouched, the provider not asked.
    db.log.clear();
    EXPECT_EQ(varuzav_unc_from_dmpath(path), 0u);
    EXPECT_EQ(db.count("WNetGetUniversalName"), 0u);
    // Not a network drive: the provider's error, the text left alone.
    std::strcpy(path, "C:\\local");
    EXPECT_EQ(varuzav_unc_from_dmpath(path), static_cast<DWORD>(ERROR_NOT_CONNECTED));
    EXPECT_STREQ(path, "C:\\local");
    // A universal form that does not fit the caller's 260 bytes is refused.
    std::string share = "\\\\fileserver\\zelcor";
    // The share has 19 characters, so the tails are 240 and 241. The first result has 259
    // characters and fits 260 bytes with its terminator; the second needs 261.
    for (size_t tail : {259 - share.size(), 260 - share.size()}) {
        std::string rest = "\\" + std::string(tail - 1, 'd');
        std::string in = "Z:" + rest;
        ASSERT_LT(in.size(), sizeof path);
        std::strcpy(path, in.c_str());
        DWORD rc = varuzav_unc_from_dmpath(path);
        if (share.size() + tail < 260) {
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(std::string(path), share + rest);
        } else {
            EXPECT_EQ(rc, static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
            // On refusal the caller's path is still the original text, not a partly written
            // result.
            EXPECT_EQ(std::string(path), in);
        }
    }
}

} // namespace
