// The export sets of the built libraries, read from their dynamic symbol tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// Every API function of the network backend is built: it exports exactly its list.
constexpr bool kNetBackendComplete = true;

std::set<std::string> lines(const std::string& file) {
    std::set<std::string> out;
    std::ifstream in(file);
    for (std::string s; std::getline(in, s);)
        if (!s.empty()) out.insert(s);
    return out;
}

// Names of symbols a library defines: dynamic ones (exported) or its whole symbol table.
std::set<std::string> defined(const std::string& lib, bool dynamicOnly) {
    std::set<std::string> out;
    const std::string cmd = std::string("nm ") + (dynamicOnly ? "-D " : "") + "--defined-only '" + lib + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        char type = 0;
        char name[400] = {};
        if (std::sscanf(buf, "%*s %c %399s", &type, name) == 2) out.insert(name);
    }
    pclose(p);
    return out;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

TEST(Exports, FrontExportsExactlyItsNames) {
    const auto want = lines(TELMA32_NAMES);
    ASSERT_EQ(want.size(), 353u);
    const auto got = defined(TELMA32_LIB, true);
    EXPECT_EQ(minus(got, want), std::set<std::string>{}) << "exported but not in the table";
    EXPECT_EQ(minus(want, got), std::set<std::string>{}) << "in the table but not exported";
}

void checkNetBackend(const std::string& lib) {
    const auto want = lines(TELMAE1_NAMES);
    ASSERT_EQ(want.size(), 333u);
    const auto exported = defined(lib, true);
    ASSERT_FALSE(exported.empty()) << lib;
    EXPECT_EQ(minus(exported, want), std::set<std::string>{}) << "exported outside its list";
    // Every API function that it defines is exported.
    std::set<std::string> definedApi;
    for (auto& n : defined(lib, false))
        if (want.count(n)) definedApi.insert(n);
    EXPECT_EQ(minus(definedApi, exported), std::set<std::string>{}) << "defined but hidden";
    if (kNetBackendComplete) {
        EXPECT_EQ(minus(want, exported), std::set<std::string>{}) << "missing";
    }
}

TEST(Exports, NetworkBackend) {
    if (std::string(TELMAE1_LIB).empty()) GTEST_SKIP() << "the network backend is not part of this build";
    checkNetBackend(TELMAE1_LIB);
}

TEST(Exports, TestNetworkBackendUsesTheSameList) {
    checkNetBackend(FAKE_TELMAE1_LIB);
    EXPECT_EQ(defined(FAKE_TELMAE1_LIB, true), lines(TELMAE1_NAMES));
}

}  // namespace
