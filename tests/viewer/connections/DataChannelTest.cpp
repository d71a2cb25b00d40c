// The data channel against the relay on loopback: files in and out with identical content, the
// receive counts, broken transfers, the directory requests and the home-folder confinement.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "FileServiceFixture.h"

namespace velkor::test {
namespace {

using viewer::MVFileDataTransfer;
using viewer::MVNetworkManager;
using Transfer = sim::RelayFileService::Transfer;

// Each test starts from DataChannelFixture: the command channel joined, a folder docs in the home
// folder and a data channel open. commandChannelServes is used after a data-channel failure to
// show the command channel was left working.
class DataChannelTest : public DataChannelFixture {
protected:
    // The command channel still answers.
    bool commandChannelServes() {
        // Any reply to the drive-list request counts; its content is not checked.
        return customer.request(viewer::FT_COMMAND_GET_DRIVE_LIST).has_value();
    }
};

TEST_F(DataChannelTest, FilesGoBothWaysWithIdenticalContent) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> frames;  // expected when sent back; empty = any of <= 4096
    };
    // 5000 bytes come back as 4096 + 904, one full chunk and then the rest. The 3 MiB case leaves
    // the framing free, so it is checked only against the chunk bound below.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {4096, {4096}},
        {8192, {4096, 4096}},
        {5000, {4096, 904}},
        {3 * 1024 * 1024 + 123, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // One name per size, so each case leaves its own file in docs; the count at the end relies
        // on the names being distinct.
        const std::string name = "/docs/f" + std::to_string(c.size) + ".bin";
        // The seed follows the size, so no two cases upload the same bytes.
        const Bytes content = patterned(c.size, static_cast<unsigned>(c.size));

        const Transfer up = customer.upload(name, content);
        EXPECT_EQ(up.status, 0);
        EXPECT_TRUE(up.completed);
        EXPECT_EQ(readFile(home.home() + name), std::optional<Bytes>(content));

        const Transfer down = customer.download(name, c.size);
        EXPECT_EQ(down.status, 0);
        ASSERT_TRUE(down.completed);
        EXPECT_EQ(down.content, content);
        EXPECT_EQ(down.checksum, up.checksum);
        // An empty list means any framing, except for the empty file. For size 0 the download must
        // arrive in no frames at all.
        if (!c.frames.empty() || c.size == 0) {
            EXPECT_EQ(down.frames, c.frames);
        }
        for (std::size_t frame : down.frames) {
            EXPECT_LE(frame, viewer::kTransferChunkSize);
        }
        // Nothing follows the content: the next reply is the next request's.
        EXPECT_EQ(customer.dataChangeFolder(""), std::optional<int>(0));
    }
    // Six cases give six distinct files. Any further entry would be a file the uploads left
    // behind.
    EXPECT_EQ(entries(home.path("docs")).size(), std::size(cases)) << "no temporary file left";
}

TEST_F(DataChannelTest, ContentSealedAheadArrivesOnlyOnItsOwnChannel) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{1048576 + 7}}) {
        SCOPED_TRACE(size);
        const std::string name = "/docs/s" + std::to_string(size) + ".bin";
        const Bytes content = patterned(size, static_cast<unsigned>(size));
        const std::optional<sim::RelayFileService::Sealed> sealed = customer.seal(content);
        ASSERT_TRUE(sealed);
        const Transfer up = customer.upload(name, *sealed);
        EXPECT_EQ(up.status, 0);
        EXPECT_TRUE(up.completed);
        // The file as the viewer sends it back has the same checksum as the sealed upload.
        EXPECT_EQ(up.checksum, customer.download(name, size).checksum);
        EXPECT_EQ(readFile(home.home() + name), std::optional<Bytes>(content));
    }

    // This content is sealed for the data channel open now. The refused upload below ends that
    // channel, so the content no longer fits the channel it is sent on.
    const std::optional<sim::RelayFileService::Sealed> sealed = customer.seal("stale");
    ASSERT_TRUE(sealed);
    // A refusal ends the data channel; the next request opens another with another key.
    EXPECT_EQ(customer.upload("/docs", "x").status, 1);
    const Transfer stale = customer.upload("/docs/stale.txt", *sealed);
    EXPECT_FALSE(stale.completed);
    // The stale content is answered with neither 0 nor 1, no file is made, and the request after
    // it is still served.
    EXPECT_EQ(stale.status, -1);
    EXPECT_FALSE(exists(home.path("docs/stale.txt")));
    EXPECT_EQ(customer.dataChangeFolder(""), std::optional<int>(0));
}

TEST_F(DataChannelTest, ReceiveLengthIsTheFirstCountMinusTheSecond) {
    SystemLogRecorder log;
    writeFile(home.path("docs/existing.txt"), "old content that is longer");
    ASSERT_EQ(::chmod(home.path("docs/existing.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::uint32_t first;
        std::uint32_t second;
        Bytes content;
    };
    // Each file's length is first minus second: 110 - 100 = 10, the length of abcdefghij, and 7 -
    // 7 = 0 gives an empty file. existing.txt gets three bytes in place of its longer old content,
    // so the replacement must not keep the old tail.
    const Case cases[] = {
        {"/docs/ten.txt", 10, 0, "0123456789"},
        {"/docs/difference.txt", 110, 100, "abcdefghij"},
        {"/docs/wrapped.txt", 3, 0xFFFFFFFFu, "wxyz"},  // 3 - (2^32 - 1) mod 2^32 = 4
        {"/docs/empty.txt", 7, 7, ""},
        {"/docs/existing.txt", 3, 0, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pair replaces the two counts the upload sends; nothing is broken off (nullopt).
        const Transfer up =
            customer.upload(c.name, c.content, std::nullopt, std::make_pair(c.first, c.second));
        EXPECT_EQ(up.status, 0);
        EXPECT_TRUE(up.completed);
        EXPECT_EQ(readFile(home.home() + c.name), std::optional<Bytes>(c.content));
    }
    struct stat st {};
    ASSERT_EQ(::stat(home.path("docs/existing.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its permissions";
    // The file is open for its content before the check, so new files are reported as existing.
    EXPECT_TRUE(log.contains("FileExist"));
    // None of the four new files is reported as missing.
    EXPECT_FALSE(log.contains("FileNonExist"));
}

TEST_F(DataChannelTest, BackslashesNameFoldersBelowTheHome) {
    EXPECT_EQ(customer.dataCreateFolder("\\docs\\made"), std::optional<int>(0));
    EXPECT_TRUE(exists(home.path("docs/made")));
    // Creating the same folder a second time is refused with 1.
    EXPECT_EQ(customer.dataCreateFolder("\\docs\\made"), std::optional<int>(1));

    const Transfer up = customer.upload("\\docs\\made\\a.txt", "abc");
    EXPECT_TRUE(up.completed);
    EXPECT_EQ(readFile(home.path("docs/made/a.txt")), std::optional<Bytes>("abc"));
    EXPECT_EQ(customer.download("\\docs\\made\\a.txt", 3).content, "abc");
}

TEST_F(DataChannelTest, BrokenUploadKeepsTheOldFile) {
    writeFile(home.path("docs/keep.txt"), "original content");
    const Bytes replacement = patterned(200000);
    // Only the first 100000 of the 200000 bytes are sent, so the upload never completes.
    const Transfer broken = customer.upload("/docs/keep.txt", replacement, 100000);
    EXPECT_EQ(broken.status, 0);
    EXPECT_FALSE(broken.completed);
    // The next upload opens a new data channel; the viewer joins the old reader first.
    const Transfer brokenNew = customer.upload("/docs/new.txt", replacement, 5000);
    EXPECT_EQ(brokenNew.status, 0);
    EXPECT_FALSE(brokenNew.completed);

    // Both broken uploads ended their channels. A fresh channel must be served before the files
    // are checked.
    ASSERT_TRUE(customer.openDataChannel());
    EXPECT_EQ(customer.dataChangeFolder(""), std::optional<int>(0));
    EXPECT_EQ(readFile(home.path("docs/keep.txt")), std::optional<Bytes>("original content"));
    EXPECT_FALSE(exists(home.path("docs/new.txt")));
    // Neither broken upload left a partial file or a temporary file behind.
    EXPECT_EQ(entries(home.path("docs")), std::vector<std::string>{"keep.txt"});
    EXPECT_TRUE(commandChannelServes());
}

TEST_F(DataChannelTest, NamesOfTheTemporaryFilesAreRefusedForEverythingMade) {
    SystemLogRecorder log;
    writeFile(home.path("docs/a.txt"), "a");
    const std::string reserved = ".velkor-transfer-0123456789abcdef";
    const Transfer up = customer.upload("/docs/" + reserved, "content");
    EXPECT_EQ(up.status, 1);
    EXPECT_EQ(customer.dataCreateFolder("/docs/" + reserved), std::optional<int>(1));
    // The command channel's requests below name a.txt and the new folder relative to docs.
    EXPECT_EQ(customer.changeFolder("docs"), std::optional<int>(0));
    EXPECT_EQ(customer.createFolder(reserved), std::optional<int>(1));
    EXPECT_EQ(customer.rename("a.txt", reserved), std::optional<int>(1));
    // All four refusals left docs as it was.
    EXPECT_EQ(entries(home.path("docs")), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(log.containsStartingWith("name reserved for transfer files refused="));
    // Names the sweep would not take stay free.
    const std::string alike = ".velkor-transfer-0123456789abcdeg";
    EXPECT_EQ(customer.rename("a.txt", alike), std::optional<int>(0));
    EXPECT_EQ(customer.createFolder(".velkor-transfer-0123"), std::optional<int>(0));
    EXPECT_TRUE(customer.upload("/docs/.velkor-transfer-0123456789abcdef0", "kept").completed);
}

TEST_F(DataChannelTest, ReplacementKeepsTheTargetsOwnPermissionsButNoSetIdBit) {
    // umask is read by setting it and putting it straight back. The link case expects 0666 with
    // this mask taken away, so 0644 for a mask of 0022.
    const mode_t mask = ::umask(0022);
    ::umask(mask);
    writeFile(home.path("docs/linked.bin"), "linked");
    ASSERT_EQ(::chmod(home.path("docs/linked.bin").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("linked.bin", home.path("docs/link.bin").c_str()), 0);
    const struct {
        const char* name;
        mode_t before;  // 0: the link above
        mode_t after;
    } cases[] = {
        {"setid.bin", 06755, 0755},
        {"setgid.bin", 02770, 0770},
        {"plain.bin", 0640, 0640},
        {"link.bin", 0, 0666 & ~mask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.path(std::string("docs/") + c.name);
        if (c.before != 0) {
            writeFile(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        ASSERT_TRUE(customer.upload(std::string("/docs/") + c.name, "new").completed);
        struct stat st {};
        // lstat does not follow a link, so S_ISREG shows that the link itself was replaced and not
        // its target.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(readFile(path), std::optional<Bytes>("new"));
    }
    // The file the link pointed to keeps its own mode and content.
    struct stat linked {};
    ASSERT_EQ(::stat(home.path("docs/linked.bin").c_str(), &linked), 0);
    EXPECT_EQ(linked.st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(home.path("docs/linked.bin")), std::optional<Bytes>("linked"));
}

TEST_F(DataChannelTest, MissingFileIsRefusedAndEndsOnlyTheDataChannel) {
    // The channel is held before the download so that its closing can be awaited afterwards.
    const auto data = customer.data();
    const Transfer down = customer.download("/docs/missing.txt", 10);
    EXPECT_EQ(down.status, 1);
    EXPECT_TRUE(data->waitClosed(kTimeoutMs));
    // The viewer has let go of its data socket as well.
    EXPECT_EQ(MVFileDataTransfer::getInstance().fdSocket(), -1);
    EXPECT_TRUE(commandChannelServes());
    // A new data channel serves again.
    writeFile(home.path("docs/here.txt"), "here");
    // A new download is served again after the refusal.
    EXPECT_EQ(customer.download("/docs/here.txt", 4).content, "here");
}

TEST_F(DataChannelTest, DirectoryRequestsShareTheCurrentFolder) {
    SystemLogRecorder log;
    writeFile(home.path("docs/a.txt"), "abc");
    // A folder change on the data channel moves the same current folder that the command channel
    // lists.
    EXPECT_EQ(customer.dataChangeFolder("docs"), std::optional<int>(0));
    EXPECT_EQ(currentDirectory(), "/docs");
    const auto viaData = customer.dataList();
    const auto viaCommand = customer.list();
    ASSERT_TRUE(viaData && viaCommand);
    ASSERT_EQ(viaData->size(), 2u);
    for (std::size_t i = 0; i < viaData->size(); ++i) {
        // Both channels list the same records in the same order.
        EXPECT_EQ((*viaData)[i].record, (*viaCommand)[i].record);
    }

    // Opcode 0 is only logged here; the channel goes on.
    ASSERT_TRUE(customer.data()->send(Bytes(1, '\0')));
    EXPECT_EQ(customer.dataChangeFolder(".."), std::optional<int>(0));
    EXPECT_TRUE(log.contains("command is invalid=0"));
    EXPECT_EQ(currentDirectory(), "/");
}

TEST_F(DataChannelTest, RefusesEveryPathOutsideTheHomeFolder) {
    ::mkdir(home.outside().c_str(), 0755);
    writeFile(home.outside() + "/secret.txt", "secret");
    ASSERT_EQ(::symlink(home.outside().c_str(), home.path("link").c_str()), 0);
    ASSERT_EQ(::symlink((home.outside() + "/secret.txt").c_str(), home.path("leak").c_str()), 0);
    // Without the slash the name leads beside the home folder, not into it.
    const std::string sibling = home.home() + "docs.txt";  // home + name without a slash

    struct Case {
        const char* what;
        std::function<int()> request;
    };
    const Case cases[] = {
        {"upload through ..", [&] { return customer.upload("/../outside/new.txt", "x").status; }},
        {"upload through a link", [&] { return customer.upload("/link/new.txt", "x").status; }},
        {"upload replacing a link's target",
         [&] { return customer.upload("/link/secret.txt", "x").status; }},
        {"upload beside the home folder", [&] { return customer.upload("docs.txt", "x").status; }},
        {"upload onto a folder", [&] { return customer.upload("/docs", "x").status; }},
        {"download through ..",
         [&] { return customer.download("/../outside/secret.txt", 6).status; }},
        {"download through a link", [&] { return customer.download("/leak", 6).status; }},
        {"create through ..", [&] { return customer.dataCreateFolder("/../evil").value_or(-1); }},
        {"change folder through ..",
         [&] { return customer.dataChangeFolder("/../outside").value_or(-1); }},
        {"change folder through a link",
         [&] { return customer.dataChangeFolder("link").value_or(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every request is refused with 1 rather than failing the channel.
        EXPECT_EQ(c.request(), 1);
    }
    // The outside folder holds only its own file, with its content unchanged.
    EXPECT_EQ(entries(home.outside()), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(readFile(home.outside() + "/secret.txt"), std::optional<Bytes>("secret"));
    EXPECT_FALSE(exists(sibling));
    // home/../evil is the place the refused create would have made.
    EXPECT_FALSE(exists(home.path("../evil")));
    // The refused folder changes left the current folder at the root.
    EXPECT_EQ(currentDirectory(), "/");
    EXPECT_TRUE(commandChannelServes());

    // A link is replaced as a link: the upload lands in the home folder, not in its target.
    const Transfer up = customer.upload("/leak", "mine");
    EXPECT_TRUE(up.completed);
    EXPECT_EQ(readFile(home.path("leak")), std::optional<Bytes>("mine"));
    // The link's target keeps its content.
    EXPECT_EQ(readFile(home.outside() + "/secret.txt"), std::optional<Bytes>("secret"));
}

}  // namespace
}  // namespace velkor::test
