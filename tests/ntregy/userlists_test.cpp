// The per-user lists, the window geometry and the application settings.
#include "store_fixture.h"
#include <cstring>

namespace {

using storetest::raw;
using storetest::text_of;

class UserLists : public storetest::ProductRoot {
protected:
    // The stored text of a per-user value under the root ("<missing>").
    std::string user_text(const char *name) {
        std::vector<BYTE> data;
        if (!raw(HKEY_CURRENT_USER, root_, name, nullptr, &data)) return "<missing>";
        std::string s = text_of(data);
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    void set_user_text(const char *name, const std::string &v) {
        vzt::reg_set_sz(HKEY_CURRENT_USER, root_, name, v);
    }
};

TEST_F(UserLists, PersistentVobs) {
    EXPECT_EQ(ntregy_remove_persistent_vob("A"), ERROR_FILE_NOT_FOUND);   // no list yet
    EXPECT_EQ(ntregy_add_persistent_vob("A"), 0);
    EXPECT_EQ(ntregy_add_persistent_vob("B"), 0);
    EXPECT_EQ(ntregy_add_persistent_vob("A"), 0);
    EXPECT_EQ(user_text("PersistentVOBs"), "A,B");
    EXPECT_EQ(ntregy_remove_persistent_vob("B"), 0);
    EXPECT_EQ(user_text("PersistentVOBs"), "A");
    EXPECT_EQ(ntregy_remove_persistent_vob("A"), 0);
    EXPECT_EQ(user_text("PersistentVOBs"), "");
    EXPECT_EQ(ntregy_add_persistent_vob(""), 0);          // the empty list holds the empty tag
    EXPECT_EQ(user_text("PersistentVOBs"), "");
    EXPECT_EQ(ntregy_add_persistent_vob("\\vobs\\src"), 0);
    EXPECT_EQ(ntregy_remove_persistent_vob(nullptr), 0);
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_CURRENT_USER, root_, "PersistentVOBs", nullptr, &data));
    EXPECT_EQ(data, std::vector<BYTE>({0}));              // one zero byte
    EXPECT_EQ(ntregy_add_persistent_vob(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(UserLists, PersistentVobListAtItsBound) {
    std::string list(8189, 'v');
    set_user_text("PersistentVOBs", list);
    // 8189 + 1 stays below 8191: added, the list is 8191 characters.
    EXPECT_EQ(ntregy_add_persistent_vob("w"), 0);
    EXPECT_EQ(user_text("PersistentVOBs").size(), 8191u);
    // Full: the combined length comes back and nothing is written.
    std::string before = user_text("PersistentVOBs");
    EXPECT_EQ(ntregy_add_persistent_vob("x"), 8192);
    EXPECT_EQ(ntregy_add_persistent_vob(std::string(9000, 'y').c_str()), 8191 + 9000);
    EXPECT_EQ(user_text("PersistentVOBs"), before);
    // Removing still works on a full list.
    EXPECT_EQ(ntregy_remove_persistent_vob("w"), 0);
    EXPECT_EQ(user_text("PersistentVOBs"), list);
}

TEST_F(UserLists, OverlongStoredListIsNeverCut) {
    // Written by someone else, longer than any list the library builds.
    std::string list = std::string(9000, 'a') + ",keep";
    set_user_text("PersistentVOBs", list);
    EXPECT_EQ(ntregy_add_persistent_vob("keep"), 0);
    EXPECT_GE(ntregy_add_persistent_vob("new"), 8191);
    EXPECT_EQ(user_text("PersistentVOBs"), list);
    EXPECT_EQ(ntregy_remove_persistent_vob("keep"), 0);
    EXPECT_EQ(user_text("PersistentVOBs"), std::string(9000, 'a'));
}

TEST_F(UserLists, RecentViews) {
    for (const char *v : {"a", "b", "c", "d", "e", "f"}) ASSERT_EQ(ntregy_add_to_recent_views(v), 0);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "f,e,d,c,b");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_CURRENT_USER, root_, "RecentlyUsedViewsMaxLen", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::vector<BYTE>({5, 0, 0, 0}));

    EXPECT_EQ(ntregy_add_to_recent_views("d"), 0);          // from the middle to the front
    EXPECT_EQ(user_text("RecentlyUsedViews"), "d,f,e,c,b");
    EXPECT_EQ(ntregy_del_from_recent_views("e"), 0);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "d,f,c,b");
    EXPECT_EQ(ntregy_del_from_recent_views("zz"), 0);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "d,f,c,b");

    vzt::reg_set_dword(HKEY_CURRENT_USER, root_, "RecentlyUsedViewsMaxLen", 2);
    EXPECT_EQ(ntregy_add_to_recent_views("c"), 0);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "c,d");
    vzt::reg_set_dword(HKEY_CURRENT_USER, root_, "RecentlyUsedViewsMaxLen", 0);
    EXPECT_EQ(ntregy_add_to_recent_views("x"), 0);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "");
    EXPECT_EQ(ntregy_add_to_recent_views(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_add_to_recent_views(std::string(8191, 'n').c_str()), ERROR_INVALID_PARAMETER);
}

TEST_F(UserLists, RecentViewsDeleteNeedsAList) {
    EXPECT_EQ(ntregy_del_from_recent_views("a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(user_text("RecentlyUsedViews"), "<missing>");
}

using AppKeys = UserLists;

TEST_F(AppKeys, Geometry) {
    ASSERT_EQ(ntregy_set_app_geometry("zcexplorer", 10, -20, 1024, 2147483647L, nullptr), 0);
    std::string key = root_ + "\\zcexplorer";
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_CURRENT_USER, key, "Geometry", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text_of(data), std::string("10 -20 1024 2147483647", 23));
    LONG a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", &a, &b, &c, &d, nullptr), 0);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, -20);
    EXPECT_EQ(c, 1024);
    EXPECT_EQ(d, 2147483647L);
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", nullptr, nullptr, &c, nullptr, nullptr), 0);

    // Three numbers: 13, and only those three are written.
    vzt::reg_set_sz(HKEY_CURRENT_USER, key, "Geometry", "1 2 3");
    a = b = c = d = -7;
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", &a, &b, &c, &d, nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, -7);
    vzt::reg_set_sz(HKEY_CURRENT_USER, key, "Geometry", "junk");
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", &a, &b, &c, &d, nullptr), ERROR_INVALID_DATA);

    // A value without a terminator that fills the read is parsed without
    // running past it.
    std::string full = std::string(40, ' ') + "1 2 3 456";
    ASSERT_EQ(full.size(), 49u);
    vzt::reg_set_raw(HKEY_CURRENT_USER, key, "Geometry", REG_SZ, full.data(), 49);
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", &a, &b, &c, &d, nullptr), 0);
    EXPECT_EQ(d, 456);
    // Longer than the read size: more data.
    vzt::reg_set_sz(HKEY_CURRENT_USER, key, "Geometry", std::string(60, '9'));
    EXPECT_EQ(ntregy_get_app_geometry("zcexplorer", &a, &b, &c, &d, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(ntregy_get_app_geometry("nosuchapp", &a, &b, &c, &d, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ntregy_set_app_geometry(nullptr, 1, 2, 3, 4, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(AppKeys, ApplicationSettings) {
    DWORD number = 42;
    const char multi[] = "one\0two\0";
    ASSERT_EQ(ntregy_set_app_param("zcapp", "Text", REG_SZ, "hello", nullptr), 0);
    ASSERT_EQ(ntregy_set_app_param("zcapp", "Path", REG_EXPAND_SZ, "%TEMP%\\x", nullptr), 0);
    ASSERT_EQ(ntregy_set_app_param("zcapp", "Count", REG_DWORD, &number, nullptr), 0);
    ASSERT_EQ(ntregy_set_app_param("zcapp", "Names", REG_MULTI_SZ, multi, nullptr), 0);
    std::string key = root_ + "\\zcapp";
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_CURRENT_USER, key, "Names", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(text_of(data), std::string(multi, sizeof multi));
    ASSERT_TRUE(raw(HKEY_CURRENT_USER, key, "Path", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));

    char buf[16];
    EXPECT_EQ(ntregy_get_app_param("zcapp", "Text", sizeof buf, buf, nullptr), 0);
    EXPECT_STREQ(buf, "hello");
    DWORD n = 0;
    EXPECT_EQ(ntregy_get_app_param("zcapp", "Count", 4, &n, nullptr), 0);
    EXPECT_EQ(n, 42u);
    EXPECT_EQ(ntregy_get_app_param("zcapp", "Text", 3, buf, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(ntregy_get_app_param("zcapp", "Missing", sizeof buf, buf, nullptr), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(ntregy_set_app_param("zcapp", "Raw", REG_BINARY, &number, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_set_app_param("zcapp", "Q", REG_QWORD, &number, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_set_app_param("zcapp", "Null", REG_SZ, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(raw(HKEY_CURRENT_USER, key, "Raw", &type, &data));
    EXPECT_FALSE(raw(HKEY_CURRENT_USER, key, "Null", &type, &data));
}

TEST_F(AppKeys, MachineThatCannotBeReached) {
    HKEY probe = nullptr;
    LONG connect_error =
        RegConnectRegistryA(storetest::kUnreachableMachine, HKEY_CURRENT_USER, &probe);
    ASSERT_NE(connect_error, 0);
    const char *away = storetest::kUnreachableMachine;
    LONG a = 0;
    DWORD n = 1;
    EXPECT_EQ(ntregy_set_app_geometry("zcapp", 1, 2, 3, 4, away), connect_error);
    EXPECT_EQ(ntregy_get_app_geometry("zcapp", &a, &a, &a, &a, away), connect_error);
    EXPECT_EQ(ntregy_set_app_param("zcapp", "Count", REG_DWORD, &n, away), connect_error);
    EXPECT_EQ(ntregy_get_app_param("zcapp", "Count", 4, &n, away), connect_error);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_CURRENT_USER, root_ + "\\zcapp"));
}

} // namespace
