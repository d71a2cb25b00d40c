// Resolving the paths the remote side names inside the served folder, the way the kernel walks
// them, and refusing those that lead out.

#include <sys/stat.h>
#include <unistd.h>

#include "FileServiceFixture.h"
#include "viewer/connections/ConfinedPath.h"

namespace velkor::test {
namespace {

using viewer::ConfinedPath;

class ConfinedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(home.outside().c_str(), 0755);
        ::mkdir(home.path("docs").c_str(), 0755);
        ASSERT_EQ(::symlink(home.outside().c_str(), home.path("out").c_str()), 0);
        ASSERT_EQ(::symlink("docs", home.path("in").c_str()), 0);
        ASSERT_EQ(::symlink("../outside/missing", home.path("dangling").c_str()), 0);
        ASSERT_EQ(::symlink("loop2", home.path("loop1").c_str()), 0);
        ASSERT_EQ(::symlink("loop1", home.path("loop2").c_str()), 0);
        ASSERT_EQ(::symlink(home.home().c_str(), home.path("self").c_str()), 0);
        root = ConfinedPath::canonicalRoot(home.home());
    }

    TemporaryHome home;
    std::string root;
};

TEST_F(ConfinedPathTest, ResolvesInsideAndRefusesOutside) {
    using Last = ConfinedPath::Last;
    struct Case {
        const char* path;  // below the home folder
        Last last;
        const char* expected;  // relative to the resolved home; nullptr = refused
    };
    const Case cases[] = {
        {"", Last::Follow, ""},
        {"/docs/a.txt", Last::Follow, "/docs/a.txt"},
        {"//docs//./a.txt", Last::Follow, "/docs/a.txt"},
        {"/docs/../a.txt", Last::Follow, "/a.txt"},
        {"/missing/../docs", Last::Follow, "/docs"},
        {"/..", Last::Follow, nullptr},
        {"/docs/../../x", Last::Follow, nullptr},
        {"/in/a.txt", Last::Follow, "/docs/a.txt"},
        {"/in", Last::Follow, "/docs"},
        {"/in", Last::Keep, "/in"},
        {"/in/..", Last::Keep, ""},
        {"/out", Last::Follow, nullptr},
        {"/out", Last::Keep, "/out"},
        {"/out/secret", Last::Keep, nullptr},
        {"/out/../home/docs", Last::Follow, "/docs"},
        {"/dangling", Last::Follow, nullptr},
        {"/dangling", Last::Keep, "/dangling"},
        {"/loop1", Last::Follow, nullptr},
        {"/self/self/docs", Last::Follow, "/docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resolved = ConfinedPath::resolve(home.home(), home.home() + c.path, c.last);
        if (c.expected == nullptr) {
            EXPECT_FALSE(resolved) << *resolved;
        } else {
            EXPECT_EQ(resolved, std::optional<std::string>(root + c.expected));
        }
    }
    // A sibling whose name starts with the home folder's is not inside it.
    EXPECT_FALSE(ConfinedPath::resolve(home.home(), home.home() + "docs", Last::Follow));
}

TEST_F(ConfinedPathTest, RootReachedThroughALinkStillMatches) {
    const std::string alias = home.outside() + "/alias";
    ASSERT_EQ(::symlink(home.home().c_str(), alias.c_str()), 0);
    EXPECT_EQ(ConfinedPath::resolve(alias, alias + "/docs", ConfinedPath::Last::Follow),
              std::optional<std::string>(root + "/docs"));
    EXPECT_FALSE(ConfinedPath::resolve(alias, alias + "/../x", ConfinedPath::Last::Follow));
}

TEST_F(ConfinedPathTest, RemoveTreeNeverEntersALink) {
    writeFile(home.outside() + "/keep.txt", "keep");
    ::mkdir(home.path("docs/inner").c_str(), 0755);
    writeFile(home.path("docs/inner/a.txt"), "a");
    ASSERT_EQ(::symlink(home.outside().c_str(), home.path("docs/inner/out").c_str()), 0);
    ASSERT_EQ(::symlink((home.outside() + "/keep.txt").c_str(), home.path("docs/k").c_str()), 0);

    EXPECT_TRUE(ConfinedPath::removeTree(root + "/docs"));
    EXPECT_FALSE(exists(home.path("docs")));
    EXPECT_EQ(readFile(home.outside() + "/keep.txt"), std::optional<Bytes>("keep"));

    // A link named as the item itself goes, its target stays.
    EXPECT_TRUE(ConfinedPath::removeTree(root + "/out"));
    EXPECT_FALSE(exists(home.path("out")));
    EXPECT_TRUE(exists(home.outside() + "/keep.txt"));
    EXPECT_FALSE(ConfinedPath::removeTree(root + "/missing"));
}

}  // namespace
}  // namespace velkor::test
