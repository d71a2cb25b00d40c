#include "platform/Task.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

#include "IsolatedHome.h"

using velkor::platform::Task;

namespace {

TEST(Task, RunWaitsAndReportsTheExitCode) {
    EXPECT_EQ(Task::run("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(Task::run("/bin/sh", {"-c", "kill -9 $$"}), -1);
    EXPECT_EQ(Task::run("/nonexistent/program", {}), -1);
}

TEST(Task, LaunchStartsWithoutWaiting) {
    velkor::test::IsolatedHome home;
    const QString marker = home.path() + "/launched";
    // The child writes the marker only after a pause; launch returns before that.
    ASSERT_TRUE(Task::launch("/bin/sh", {"-c", "sleep 0.3; touch \"$0\"", marker}));
    EXPECT_FALSE(QFile::exists(marker));
    for (int i = 0; i < 300 && !QFile::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(QFile::exists(marker));
    EXPECT_FALSE(Task::launch("/nonexistent/program", {}));
}

TEST(Task, ReplacedLaunchRecordsTheCallInstead) {
    QString path;
    QStringList args;
    auto previous = Task::setLaunchHandler([&](const QString& p, const QStringList& a) {
        path = p;
        args = a;
        return true;
    });
    EXPECT_TRUE(Task::launch("/usr/bin/killall", {"-9", "VelkorViewer"}));
    EXPECT_EQ(path, "/usr/bin/killall");
    EXPECT_EQ(args, QStringList({"-9", "VelkorViewer"}));
    Task::setLaunchHandler(previous);
}

}  // namespace
