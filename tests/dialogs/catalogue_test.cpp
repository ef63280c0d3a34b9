// The component catalogue's logic: adding, the client and server
// configurations, the iterations, sizes and deltas.
#include <gtest/gtest.h>
#include <string>
#include "dialogs/component_catalogue.h"
#include "dialogs/my_check_list_box.h"

namespace {

using vz::dlg::ArchiveOut;
using vz::dlg::ComponentCatalogue;
using vz::dlg::ComponentOut;

// All archives of the current component as "name:flag:size" with the more
// flag after each ("+" or "."), starting from an already fetched first one.
std::string archives_of(ComponentCatalogue &c, const ComponentOut &first) {
    std::string s;
    if (!first.archive_fetched) return s;
    s = first.archive.name + ":" + std::to_string(first.archive.flag) + ":" +
        std::to_string(first.archive.size) + (first.more_archives ? "+" : ".");
    int more = first.more_archives;
    while (more) {
        ArchiveOut a;
        if (!c.next_archive(&a, &more)) break;
        s += " " + a.name + ":" + std::to_string(a.flag) + ":" + std::to_string(a.size) + (more ? "+" : ".");
    }
    return s;
}

TEST(Catalogue, SizesTextIsReadPerArchive) {
    struct Case {
        const char *text;
        int count;
        std::vector<int> want;
    } cases[] = {
        {"100 200 300", 3, {100, 200, 300}},
        {"100", 3, {100, 0, 0}},            // archives without a number get 0
        {"1 2 3 4", 2, {1, 2}},             // numbers past the archives are ignored
        {"x 5", 2, {0, 5}},
        {"", 1, {0}},
        {"-7 99999999999", 2, {-7, 2147483647}},
    };
    for (const Case &c : cases) {
        auto got = vz::dlg::parse_sizes(c.text, c.count);
        ASSERT_EQ(got.size(), c.want.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size, c.want[i]) << c.text << " #" << i;
            EXPECT_EQ(got[i].delta, 0);
        }
    }
    EXPECT_EQ(vz::dlg::parse_sizes(nullptr, 2).size(), 2u);
}

TEST(Catalogue, AddRefusesWhatCannotBeHeld) {
    ComponentCatalogue c;
    std::string n255(255, 'n'), n256(256, 'n');
    std::string a32, a33;
    for (int i = 0; i < 32; ++i) a32 += (i ? " a" : "a") + std::to_string(i);
    a33 = a32 + " a32";
    EXPECT_TRUE(c.add(n255.c_str(), "a", 0, 0, "1"));
    EXPECT_FALSE(c.add(n256.c_str(), "a", 0, 0, "1"));
    EXPECT_FALSE(c.add(nullptr, "a", 0, 0, "1"));
    EXPECT_FALSE(c.add("x", nullptr, 0, 0, "1"));
    EXPECT_TRUE(c.add("many", a32.c_str(), 0, 0, ""));
    EXPECT_FALSE(c.add("too many", a33.c_str(), 0, 0, ""));
    EXPECT_FALSE(c.add("long archive", (std::string("a ") + n256).c_str(), 0, 0, ""));
    EXPECT_EQ(c.size(), 2u);
    EXPECT_EQ(c.find("many")->archive_count, 32);
    // 32 server-only archives: the full mask, no shift past it.
    ASSERT_TRUE(c.add("server32", a32.c_str(), 0, -1, ""));
    EXPECT_TRUE(c.find("server32")->server_only());
    EXPECT_FALSE(c.find("many")->server_only());
}

TEST(Catalogue, ClientLeavesServerOnlyArchivesAndComponentsOut) {
    ComponentCatalogue c;
    ASSERT_TRUE(c.add("Client", "a b c", 0x2, 0x4, "100 200 300"));
    ASSERT_TRUE(c.add("Server", "s1 s2", 0, 0x3, "5000 6000"));
    ASSERT_TRUE(c.add("Docs", "d", 0, 0, "1025"));

    struct Case {
        bool server;
        bool include_all;
        std::string walk;       // names with their archives
    } cases[] = {
        {false, false, "Client[a:0:100+ b:1:200.] Docs[d:0:1025.]"},
        {false, true, "Client[a:0:100+ b:1:200.] Server[] Docs[d:0:1025.]"},
        {true, false, "Client[a:0:100+ b:1:200+ c:0:300.] Server[s1:0:5000+ s2:0:6000.] Docs[d:0:1025.]"},
    };
    for (const Case &k : cases) {
        c.set_server_config(k.server);
        std::string walk;
        ComponentOut o;
        for (bool got = c.first_component(false, true, k.include_all, &o); got; got = c.next_component(&o))
            walk += (walk.empty() ? "" : " ") + o.name + "[" + archives_of(c, o) + "]";
        EXPECT_EQ(walk, k.walk) << "server " << k.server << " include_all " << k.include_all;
        EXPECT_EQ(c.current(), nullptr);
    }

    c.set_server_config(false);
    EXPECT_EQ(c.size_of_component("Client"), 300);
    EXPECT_EQ(ComponentCatalogue::kilobytes(c.size_of_component("Client")), 1);
    EXPECT_EQ(c.is_selected("Server"), 0);      // selected, but not in a client
    c.set_server_config(true);
    EXPECT_EQ(c.size_of_component("Client"), 600);
    EXPECT_EQ(c.is_selected("Server"), 1);
    EXPECT_EQ(c.size_of_component("nope"), 0);
    EXPECT_EQ(c.is_selected("nope"), 0);
    EXPECT_EQ(c.is_selected(nullptr), 0);
}

TEST(Catalogue, SelectedOnlyWalkAndTheListWalk) {
    ComponentCatalogue c;
    c.add("A", "a", 0, 0, "1");
    c.add("B", "b", 0, 0, "1");
    c.add("S", "s", 0, 1, "1");
    c.add("A", "dup", 0, 0, "1");          // a second record the lookups never reach
    c.select("B", 0);
    c.select("nope", 0);
    std::string names;
    ComponentOut o;
    for (bool got = c.first_component(true, false, false, &o); got; got = c.next_component(&o))
        names += o.name;
    EXPECT_EQ(names, "AA");
    EXPECT_FALSE(o.archive_fetched);

    // The list's walk shows every record but the server-only one and leaves
    // the walk's state behind as a finished walk.
    names.clear();
    for (auto *r : c.list_walk()) names += r->name;
    EXPECT_EQ(names, "ABA");
    EXPECT_EQ(c.current(), nullptr);
    EXPECT_FALSE(c.next_component(&o));
    EXPECT_EQ(c.find("A")->archives, "a");
}

TEST(Catalogue, DeltasReduceSizesUntilReset) {
    ComponentCatalogue c;
    c.add("P", "p q", 0, 0, "100 50");
    c.add("F", "f g", 0x3, 0, "10 10");     // every archive flagged: keeps its delta flag
    ComponentOut o;
    ASSERT_TRUE(c.first_component(false, true, false, &o));
    EXPECT_EQ(o.delta_set, 0);
    EXPECT_EQ(c.size_delta(40), 60);
    EXPECT_EQ(c.archive_size(), 100);       // the full size stays
    EXPECT_EQ(c.find("P")->delta_set, 1);
    EXPECT_EQ(c.size_of_component("P"), 110);
    ASSERT_TRUE(c.next_component(&o));
    EXPECT_EQ(c.size_delta(1), 9);
    ASSERT_TRUE(c.first_component(false, true, false, &o));
    EXPECT_EQ(o.delta_set, 1);
    EXPECT_EQ(o.archive.size, 60);
    c.reset_deltas();
    EXPECT_EQ(c.find("P")->delta_set, 0);
    EXPECT_EQ(c.find("F")->delta_set, 1);
    EXPECT_EQ(c.size_of_component("P"), 110);   // the deltas themselves stay
    // Past the last archive there is nothing, and nothing is written.
    ArchiveOut a;
    a.name = "untouched";
    int more = 1;
    ASSERT_TRUE(c.first_component(false, true, false, &o));
    EXPECT_TRUE(c.next_archive(&a, &more));
    EXPECT_EQ(a.name, "q");
    EXPECT_EQ(more, 0);
    a.name = "untouched";
    EXPECT_FALSE(c.next_archive(&a, &more));
    EXPECT_EQ(a.name, "untouched");
}

TEST(Catalogue, KilobytesRoundUp) {
    struct Case {
        long long bytes;
        const char *text;
    } cases[] = {{0, "0 KB"}, {1, "1 KB"}, {1024, "1 KB"}, {1025, "2 KB"},
                 {300, "1 KB"}, {600, "1 KB"}, {5LL * 1024 * 1024 * 1024, "5242880 KB"}};
    for (const Case &k : cases) EXPECT_EQ(vz::dlg::size_column_text(k.bytes), k.text) << k.bytes;
}

} // namespace
