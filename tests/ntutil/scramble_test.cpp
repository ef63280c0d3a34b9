// The stored-name scrambler and its inverse.
#include "vztest.h"
#include "ntutil/scramble.h"
#include "varuzav.h"
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace {

std::string scramble_at(const std::string &plain, long long t1, long long t2) {
    std::string out(vz::scrambled_length(plain.size()) + 1, '\x7f');
    EXPECT_TRUE(vz::scramble(plain.data(), plain.size(), t1, t2, &out[0], out.size()));
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    return out;
}

bool unscramble_str(const std::string &text, std::string *plain) {
    std::string out(vz::unscrambled_length(text.size()) + 1, '\x7f');
    if (!vz::unscramble(text.data(), text.size(), &out[0], out.size())) return false;
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    *plain = out;
    return true;
}

TEST(Scramble, Tables) {
    std::set<char> seen;
    for (int v = 0; v < 64; ++v) {
        char c = vz::kScrambleAlphabet[v];
        EXPECT_GT(c, ' ');
        EXPECT_LT(c, 127);
        EXPECT_TRUE(seen.insert(c).second) << c;
        EXPECT_EQ(vz::scramble_value_of(static_cast<unsigned char>(c)), v);
        EXPECT_LT(vz::kScrambleKey[v], 64);
    }
    int outside = 0;
    for (int c = 0; c < 256; ++c)
        if (vz::scramble_value_of(static_cast<unsigned char>(c)) > 63) ++outside;
    EXPECT_EQ(outside, 256 - 64);
}

TEST(Scramble, RoundTripEveryLengthAndStart) {
    std::mt19937 rng(1);
    for (size_t n = 1; n <= 300; ++n) {
        std::string plain(n, ' ');
        for (char &c : plain) c = static_cast<char>(1 + rng() % 255);
        for (long long t : {0LL, 1LL, 63LL, 64LL, 1766000000LL + static_cast<long long>(n)}) {
            std::string s = scramble_at(plain, t, t * 7 + 3);
            ASSERT_EQ(s.size(), (4 * n + 2) / 3 + 1) << n;
            for (char c : s) ASSERT_LT(vz::scramble_value_of(static_cast<unsigned char>(c)), 64);
            std::string back;
            ASSERT_TRUE(unscramble_str(s, &back)) << n;
            ASSERT_EQ(back, plain) << n << " at " << t;
        }
    }
}

TEST(Scramble, LengthsAndSeeds) {
    EXPECT_EQ(scramble_at("a", 5, 9).size(), 3u);
    EXPECT_EQ(scramble_at("abc", 5, 9).size(), 5u);
    EXPECT_EQ(scramble_at("abcd", 5, 9).size(), 7u);
    EXPECT_EQ(scramble_at("", 5, 9), "");
    // The start depends on the clock's low six bits only; the filler bits
    // change the text but not what it stands for.
    EXPECT_EQ(scramble_at("ZelcorUsers", 5, 0), scramble_at("ZelcorUsers", 69, 0));
    EXPECT_NE(scramble_at("ZelcorUsers", 5, 0), scramble_at("ZelcorUsers", 6, 0));
    EXPECT_NE(scramble_at("ab", 5, 0), scramble_at("ab", 5, 3));
    std::string back;
    ASSERT_TRUE(unscramble_str(scramble_at("ab", 5, 3), &back));
    EXPECT_EQ(back, "ab");
    // A known form, so that a change of the tables cannot go unnoticed
    // (names scrambled by other programs would no longer read).
    EXPECT_EQ(scramble_at("ZelcorUsers", 0, 0), "xGshcAHG3uG9aSKq");
}

TEST(Scramble, OutsideTheAlphabetIsRefused) {
    std::string good = scramble_at("group", 17, 4);
    for (size_t pos : {size_t(0), good.size() / 2, good.size() - 1}) {
        for (char bad : {'!', ' ', '\x80', '\xff', '\x01', '~'}) {
            std::string t = good;
            t[pos] = bad;
            char out[16];
            std::memset(out, 'Q', sizeof out);
            EXPECT_FALSE(vz::unscramble(t.data(), t.size(), out, sizeof out));
            for (char c : out) ASSERT_EQ(c, 'Q');
        }
    }
}

TEST(Scramble, ShortTexts) {
    std::string back = "x";
    ASSERT_TRUE(unscramble_str("", &back));
    EXPECT_EQ(back, "");
    for (int v = 0; v < 64; ++v) {
        std::string one(1, vz::kScrambleAlphabet[v]);
        ASSERT_TRUE(unscramble_str(one, &back));
        EXPECT_EQ(back, "");
    }
}

TEST(Scramble, BuffersAreChecked) {
    char out[8];
    std::memset(out, 'Q', sizeof out);
    EXPECT_FALSE(vz::scramble("abcd", 4, 0, 0, out, 7));     // needs 7 + 1
    EXPECT_EQ(out[0], 'Q');
    EXPECT_TRUE(vz::scramble("abcd", 4, 0, 0, out, 8));
    std::string s(out);
    EXPECT_FALSE(vz::unscramble(s.data(), s.size(), out, 4));  // needs 4 + 1
    EXPECT_TRUE(vz::unscramble(s.data(), s.size(), out, 5));
    EXPECT_STREQ(out, "abcd");
}

TEST(Scramble, FuzzNeverReadsOrWritesPastItsBuffers) {
    // Random texts (mostly alphabet characters, some strays) and truncated
    // scrambled names, each in an exactly sized heap block without a
    // terminator, into an exactly sized output with a guard after it.
    std::mt19937 rng(99);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        if (i % 2) {
            std::string plain(1 + rng() % 40, 'a');
            for (char &c : plain) c = static_cast<char>(1 + rng() % 255);
            t = scramble_at(plain, rng(), rng());
            t.resize(rng() % (t.size() + 1));
        } else {
            t.resize(rng() % 64);
            for (char &c : t)
                c = (rng() % 16) ? vz::kScrambleAlphabet[rng() % 64] : static_cast<char>(rng());
        }
        std::unique_ptr<char[]> in(new char[t.size() + 1]);
        std::memcpy(in.get(), t.data(), t.size());
        size_t need = vz::unscrambled_length(t.size()) + 1;
        std::unique_ptr<char[]> out(new char[need + 4]);
        std::memset(out.get(), 'G', need + 4);
        bool ok = vz::unscramble(in.get(), t.size(), out.get(), need);
        for (size_t k = need; k < need + 4; ++k) ASSERT_EQ(out[k], 'G');
        if (ok) {
            ++accepted;
            ASSERT_EQ(out[need - 1], '\0');
        } else {
            for (size_t k = 0; k < need; ++k) ASSERT_EQ(out[k], 'G');
        }
    }
    EXPECT_GT(accepted, 1000);
}

TEST(ScrambleExports, RoundTripThroughTheExports) {
    for (size_t n = 1; n <= 300; ++n) {
        std::string plain;
        for (size_t i = 0; i < n; ++i) plain += static_cast<char>('A' + (i * 7 + n) % 58);
        std::string s(vz::scrambled_length(n) + 1, '\0');
        ASSERT_EQ(varuzav_verify_host(plain.c_str(), &s[0]), &s[0]);
        ASSERT_EQ(std::strlen(s.c_str()), (4 * n + 2) / 3 + 1);
        std::string back(vz::unscrambled_length(std::strlen(s.c_str())) + 1, '\0');
        ASSERT_EQ(varuzav_account_domain(s.c_str(), &back[0]), 1);
        ASSERT_STREQ(back.c_str(), plain.c_str());
    }
    char out[4] = "xyz";
    EXPECT_EQ(varuzav_account_domain("abc!", out), 0);
    EXPECT_STREQ(out, "xyz");
    EXPECT_STREQ(varuzav_verify_host("", out), "");
}

} // namespace
