// Resolving the paths the remote side names inside the served folder, the way the kernel walks
// them, and refusing those that lead out.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

    // Removes the item at path, a result of resolve() below the root, as the file service does.
    bool removeTree(const std::string& path) const {
        const std::optional<ConfinedPath::Held> item = ConfinedPath::hold(root, path);
        return item && ConfinedPath::removeTree(*item);
    }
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

    EXPECT_TRUE(removeTree(root + "/docs"));
    EXPECT_FALSE(exists(home.path("docs")));
    EXPECT_EQ(readFile(home.outside() + "/keep.txt"), std::optional<Bytes>("keep"));

    // A link named as the item itself goes, its target stays.
    EXPECT_TRUE(removeTree(root + "/out"));
    EXPECT_FALSE(exists(home.path("out")));
    EXPECT_TRUE(exists(home.outside() + "/keep.txt"));
    EXPECT_FALSE(removeTree(root + "/missing"));
}

// The remote side can nest folders thousands of levels deep by renames; removing them must not
// take every descriptor the viewer may open, which would break its other sockets and files.
TEST_F(ConfinedPathTest, RemoveTreeHoldsABoundedNumberOfFolders) {
    constexpr int kMax = ConfinedPath::kMaxRemoveDepth;
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for a removal within its bound, none for one that holds every level it is in.
    const int descriptors = highest + 1 + kMax + 64;
    ASSERT_LE(static_cast<rlim_t>(descriptors), saved.rlim_cur);

    const struct {
        const char* name;
        int depth;
        bool fewDescriptors;
        bool removed;
    } cases[] = {
        {"as deep as the bound", kMax, false, true},
        {"one level deeper", kMax + 1, false, false},
        {"deeper than the descriptors left", descriptors + 64, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = home.path("tree");
        ASSERT_TRUE(makeFolderChain(top, c.depth));
        std::string bottom = top;
        for (int level = 1; level < c.depth; ++level) {
            bottom += "/d";
        }
        if (c.fewDescriptors) {
            rlimit lowered = saved;
            lowered.rlim_cur = static_cast<rlim_t>(descriptors);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        }
        errno = 0;
        const bool removed = removeTree(root + "/tree");
        const int error = errno;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

        EXPECT_EQ(removed, c.removed);
        if (c.removed) {
            EXPECT_FALSE(exists(top));
        } else {
            EXPECT_EQ(error, ENAMETOOLONG) << std::strerror(error);
            // What lies past the bound and the folders holding it stay.
            EXPECT_TRUE(exists(bottom + "/bottom.txt"));
            std::filesystem::remove_all(top);
        }
    }
}

}  // namespace
}  // namespace velkor::test
