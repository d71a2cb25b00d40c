#include "server_link/MVLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "IsolatedHome.h"
#include "platform/SystemLog.h"

using velkor::server_link::MVLog;
using velkor::test::IsolatedHome;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(MVLog, EveryRunStartsWithAnEmptyFile) {
    IsolatedHome home;
    const QString path = home.stateFolder() + "/VadiduDedez.ovu";
    QDir().mkpath(home.stateFolder());
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("entries of an earlier run");
    }
    MVLog log;
    EXPECT_EQ(contents(path), QByteArray());

    // Also when there was no file (and no folder) before.
    IsolatedHome fresh;
    MVLog second;
    EXPECT_EQ(contents(fresh.stateFolder() + "/VadiduDedez.ovu"), QByteArray());
}

TEST(MVLog, EntriesStandBackToBackWithTheirTime) {
    IsolatedHome home;
    MVLog log;
    log.log("socket connected");
    log.log("second");
    const QString text = QString::fromLatin1(contents(home.stateFolder() + "/VadiduDedez.ovu"));
    const QRegularExpression entries(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] socket connected)"
                                     R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] second$)");
    EXPECT_TRUE(entries.match(text).hasMatch()) << text.toStdString();
}

TEST(MVLog, CharactersOutsideAsciiBecomeOneQuestionMarkEach) {
    const struct {
        const char* utf8;
        QByteArray ascii;
    } cases[] = {
        {"plain %d text", "plain %d text"},
        {"\xED\x94\x84\xEB\xA6\xB0\xED\x84\xB0 ok", "??? ok"},  // three Korean syllables
        {"caf\xC3\xA9", "caf?"},
        {"\xF0\x9F\x98\x80!", "?!"},  // outside the basic plane: one character, one "?"
        {"tab\tnewline\n", "tab\tnewline\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MVLog::toAscii(QString::fromUtf8(c.utf8)), c.ascii) << c.utf8;
    }

    IsolatedHome home;
    MVLog log;
    log.log(QString::fromUtf8("\xEC\x9B\x90\xEA\xB2\xA9 caf\xC3\xA9"));
    EXPECT_TRUE(contents(home.stateFolder() + "/VadiduDedez.ovu").endsWith("] ?? caf?"));
}

TEST(MVLog, UnopenableFileIsReportedOnceAndEntriesAreDropped) {
    IsolatedHome home;
    // A folder where the file should be makes it impossible to open.
    QDir().mkpath(home.stateFolder() + "/VadiduDedez.ovu");
    QStringList lines;
    auto previous =
        velkor::platform::setSystemLogSink([&](const QString& line) { lines.append(line); });
    {
        MVLog log;
        log.log("dropped");
    }
    velkor::platform::setSystemLogSink(previous);
    EXPECT_EQ(lines, QStringList({"LogFileHandler is nil"}));
}

}  // namespace
