#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "IsolatedHome.h"

using velkor::platform::UserDefaults;
using velkor::test::IsolatedHome;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.toUtf8().constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

TEST(UserDefaults, FileIsOwnerOnlyAndValuesSurviveReopening) {
    IsolatedHome home;
    const QString path = home.configFolder() + "/VelkorAgent.conf";
    {
        UserDefaults prefs(path);
        prefs.setBool("vk_configPort80", true);
        prefs.setInteger("AP2PServerNumber", 42);
        prefs.setObject("vk_UrlInfo", QString("https://site.example/a b"));
        ASSERT_TRUE(prefs.synchronize());
    }
    EXPECT_EQ(modeOf(path), 0600u);

    UserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolForKey("vk_configPort80"));
    EXPECT_EQ(reopened.integerForKey("AP2PServerNumber"), 42);
    EXPECT_EQ(reopened.stringForKey("vk_UrlInfo"), "https://site.example/a b");
}

TEST(UserDefaults, ExistingLooseFileIsTightenedOnWrite) {
    IsolatedHome home;
    QDir().mkpath(home.configFolder());
    const QString path = home.configFolder() + "/Loose.conf";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\nold=1\n");
    }
    ::chmod(path.toUtf8().constData(), 0644);
    UserDefaults prefs(path);
    prefs.setBool("vk_configPort443", true);
    ASSERT_TRUE(prefs.synchronize());
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(UserDefaults, MissingAndRemovedKeysReadAsEmpty) {
    IsolatedHome home;
    UserDefaults prefs(home.configFolder() + "/Test.conf");
    EXPECT_FALSE(prefs.objectForKey("never").isValid());
    EXPECT_TRUE(prefs.stringForKey("never").isNull());
    EXPECT_FALSE(prefs.boolForKey("never"));
    EXPECT_EQ(prefs.integerForKey("never"), 0);

    prefs.setObject("a", 5);
    prefs.removeObjectForKey("a");
    EXPECT_FALSE(prefs.objectForKey("a").isValid());
    prefs.setObject("b", 5);
    prefs.setObject("b", QVariant());
    EXPECT_FALSE(prefs.objectForKey("b").isValid());
}

TEST(UserDefaults, StandardFollowsTheConfigFolderAndApplicationName) {
    UserDefaults::setApplicationName("VelkorAgent");
    IsolatedHome first;
    UserDefaults::standard().setBool("vk_configPort80", true);
    UserDefaults::standard().synchronize();
    EXPECT_EQ(UserDefaults::standard().filePath(), first.configFolder() + "/VelkorAgent.conf");
    {
        IsolatedHome second;
        EXPECT_FALSE(UserDefaults::standard().boolForKey("vk_configPort80"));
    }
    EXPECT_TRUE(UserDefaults::standard().boolForKey("vk_configPort80"));
    EXPECT_TRUE(QFileInfo::exists(first.configFolder() + "/VelkorAgent.conf"));
}

TEST(UserDefaults, ConcurrentWritersAndReadersKeepEveryValue) {
    IsolatedHome home;
    UserDefaults prefs(home.configFolder() + "/Threads.conf");
    constexpr int kThreads = 4;
    constexpr int kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&prefs, t] {
            for (int k = 0; k < kKeys; ++k) {
                const QString key = QString("t%1/k%2").arg(t).arg(k);
                prefs.setInteger(key, k);
                prefs.integerForKey(QString("t%1/k%2").arg((t + 1) % kThreads).arg(k));
            }
            prefs.synchronize();
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            ASSERT_EQ(prefs.integerForKey(QString("t%1/k%2").arg(t).arg(k)), k);
        }
    }
}

}  // namespace
