#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "viewer/app/AppDelegate.h"

namespace velkor::test {
namespace {

// A script of the bundle's resources (beside the running program), removed again at the end.
class ResourceScript {
public:
    ResourceScript(const QString& name, const QByteArray& text)
        : path_(QDir(QCoreApplication::applicationDirPath()).filePath("resources/" + name)) {
        QDir().mkpath(QFileInfo(path_).path());
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    ~ResourceScript() { QFile::remove(path_); }

private:
    QString path_;
};

// A script name of this test run's own, so that parallel runs do not meet.
QString ownName(const char* stem) {
    return QStringLiteral("%1-%2.sh").arg(stem).arg(QCoreApplication::applicationPid());
}

TEST(RunScript, AScriptThatEndsGivesItsOutputAndOneThatHangsIsStopped) {
    viewer::AppDelegate delegate;
    const ResourceScript quick(ownName("quick"), "echo done\n");
    EXPECT_EQ(delegate.runScript(ownName("quick")), "done\n");

    const ResourceScript hang(ownName("hang"), "echo started\nexec sleep 600\n");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(delegate.runScript(ownName("hang"), 300), "started\n");
    // Stopped at its bound, long before the script would have ended.
    EXPECT_LT(timer.elapsed(), 60000);
}

}  // namespace
}  // namespace velkor::test
