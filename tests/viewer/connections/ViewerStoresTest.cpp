// The viewer's log file and session store: the session manager's classes with the viewer's file
// name, line end and keys.

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "FileServiceFixture.h"
#include "viewer/connections/MVLog.h"
#include "viewer/connections/SessionInfo.h"

namespace velkor::test {
namespace {

// Checks the viewer's log file and session store. The log test leaves an old log behind, then
// constructs MVLog, which must empty it, then writes two entries and parses each line as a
// bracketed timestamp followed by the message. The session test adds entries, looks them up,
// replaces one, deletes one by coupon code and updates one. Along the way it checks their order,
// their key names and which keys a fresh or replaced entry holds.
TEST(ViewerLogTest, WritesOneEntryPerLineInItsOwnFile) {
    TemporaryHome home;
    const QString path = qEnvironmentVariable("XDG_STATE_HOME") + "/Velkor/DazedaZorire.vov";
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path.toStdString(), "left from the last run\n");

    viewer::MVLog log;
    // Constructing the log alone empties the leftover file, before any entry is written.
    EXPECT_EQ(QFileInfo(path).size(), 0) << "every run starts with an empty log";
    log.log(QStringLiteral("first"));
    log.log(QStringLiteral("second \u00e9"));

    const auto text = readFile(path.toStdString());
    ASSERT_TRUE(text);
    const QStringList lines = QString::fromStdString(*text).split('\n');
    // Two entries, each ending in a newline, split into three parts, the last one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "");
    // Capture 1 is everything after the bracketed date, the time and one space.
    const QRegularExpression entry(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    EXPECT_EQ(entry.match(lines[0]).captured(1), "first");
    EXPECT_EQ(entry.match(lines[1]).captured(1), "second ?");
}

TEST(ViewerSessionInfoTest, UsesUnprefixedKeysAndItsOwnAddSession) {
    viewer::SessionInfo store;
    EXPECT_EQ(store.addSession("100", "Offline", "10.0.0.1", "t1", "C1", "7"), 0);
    EXPECT_EQ(store.addSession("200", "Offline", "10.0.0.2", "t2", "C2", "8"), 0);
    ASSERT_EQ(store.sessionInfo().size(), 2);
    EXPECT_EQ(store.sessionInfo().first().value("accessCode"), "200") << "newest first";

    const QVariantMap fresh = store.getSessionInfo("100");
    EXPECT_EQ(fresh.value("ip"), "10.0.0.1");
    // A fresh entry stores startTime as an empty value rather than leaving the key out.
    EXPECT_EQ(fresh.value("startTime"), "");
    EXPECT_FALSE(fresh.contains("osType"));
    EXPECT_FALSE(fresh.contains("vk_accessCode"));
    EXPECT_FALSE(fresh.contains("supportResult"));

    // Replacing keeps the place and the new address, and adds an empty osType.
    EXPECT_EQ(store.addSession("100", "Online", "10.9.9.9", "t3", "C3", "9"), 0);
    ASSERT_EQ(store.sessionInfo().size(), 2);
    // Index 1: the replaced "100" stays behind "200" instead of moving to the front.
    const QVariantMap replaced = store.sessionInfo().at(1);
    EXPECT_EQ(replaced.value("accessCode"), "100");
    EXPECT_EQ(replaced.value("status"), "Online");
    EXPECT_EQ(replaced.value("ip"), "10.9.9.9");
    EXPECT_EQ(replaced.value("time"), "t3");
    EXPECT_EQ(replaced.value("startTime"), "");
    EXPECT_EQ(replaced.value("osType"), "");
    EXPECT_EQ(replaced.size(), 13);

    EXPECT_EQ(store.getAccessCode("C2"), "200");
    EXPECT_EQ(store.deleteSessionWithCouponCode("C2"), 0);
    EXPECT_EQ(store.sessionInfo().size(), 1);
    // The callback edits the stored session in place, and the change shows in the next lookup.
    EXPECT_TRUE(store.updateSessionInfo(
        "100", [](server_link::SessionInfo::Session& s) { s["status"] = "Expired"; }));
    EXPECT_EQ(store.getSessionInfo("100").value("status"), "Expired");
}

}  // namespace
}  // namespace velkor::test
