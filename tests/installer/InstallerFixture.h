#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <string>

#include "SystemLogRecorder.h"
#include "UiTestSupport.h"
#include "installer/AppDelegate.h"
#include "installer/ViewController.h"
#include "platform/Config.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/Window.h"

namespace velkor::test {

inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (executable) {
        ::chmod(path.toUtf8().constData(), 0755);
    }
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below root with its kind and content ("d", "x:<bytes>" for executables,
// "f:<bytes>"); the desktop entry, which the installer rewrites, is left out.
inline QMap<QString, QByteArray> treeOf(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative.endsWith(".desktop") && !relative.contains('/')) {
            continue;
        }
        const QFileInfo info(path);
        tree[relative] = info.isDir()          ? QByteArray("d")
                         : info.isExecutable() ? "x:" + readFile(path)
                                               : "f:" + readFile(path);
    }
    return tree;
}

// The installer's window on an installer bundle of the test's own, installing into a product
// folder below a temporary home. The bundle carries stand-in applications whose program notes
// its own path in the file "started" when it runs. Bundle openings go to the real workspace
// (which starts the program); terminations are counted, the system log recorded. String tables
// are not installed, so every text shows its key.
class InstallerFixture : public ::testing::Test {
public:
    static constexpr int kWaitMs = 20000;  // only a failing wait takes this long

    void SetUp() override {
        uiApplication();
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "VELKOR_PRODUCT_FOLDER", "VELKOR_TEST_STARTED"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setEnv("HOME", path("home"));
        setEnv("XDG_CONFIG_HOME", path("home/config"));
        setEnv("XDG_DATA_HOME", path("home/data"));
        setEnv("XDG_STATE_HOME", path("home/state"));
        setEnv("VELKOR_PRODUCT_FOLDER", productFolder());
        setEnv("VELKOR_TEST_STARTED", path("started"));
        // The download folder is the XDG one, not necessarily ~/Downloads.
        writeFile(path("home/config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Transfers\"\n");
        platform::Config::reload();

        makeStandInApplication(installerBundle() + "/resources/VelkorAgent.app", "VelkorAgent",
                               "agent 2.0");
        makeStandInApplication(installerBundle() + "/resources/VelkorViewer.app", "VelkorViewer",
                               "viewer 2.0");
        makeStandInApplication(downloadedInstaller(), "VelkorInstaller", "downloaded");

        log.emplace();
        platform::Application::shared().setDelegate(&delegate);
        platform::Application::shared().setTerminateHandler([this]() { ++terminations; });
    }

    void TearDown() override {
        for (platform::Window* open : platform::Application::shared().openWindows()) {
            open->closeWindow();
        }
        spinEventLoop();
        platform::Task::setRunHandler({});
        platform::Workspace::setOpenUrlHandler({});
        platform::StringTable::uninstall();
        platform::Application::shared().setTerminateHandler(nullptr);
        platform::Application::shared().setDelegate(nullptr);
        log.reset();
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        platform::Config::reload();
    }

    static void setEnv(const char* name, const QString& value) {
        ::setenv(name, value.toUtf8().constData(), 1);
    }

    QString path(const QString& relative) const { return root.filePath(relative); }
    QString productFolder() const { return path("home/Applications/Velkor"); }
    QString installerBundle() const { return path("VelkorInstaller.app"); }
    QString downloadedInstaller() const { return path("home/Transfers/VelkorInstaller.app"); }
    QString agentTarget() const { return productFolder() + "/VelkorAgent.app"; }
    QString viewerTarget() const { return productFolder() + "/VelkorViewer.app"; }
    // Where the installer makes the new copy of an application, and that copy.
    QString staging(const QString& name) const {
        return productFolder() + "/." + name + ".app.install";
    }
    QString staged(const QString& name) const { return staging(name) + "/" + name + ".app"; }
    QString resource(const QString& name) const {
        return installerBundle() + "/resources/" + name + ".app";
    }

    // A bundle as the build makes one: its program, resources in a folder, and a desktop entry
    // that still names the folder it was built in. The viewer's entry names the two spellings
    // of its launch URL's scheme, as the viewer's own entry does.
    void makeStandInApplication(const QString& bundle, const QString& name,
                                const QByteArray& version) {
        const QByteArray types =
            name == "VelkorViewer" ? "x-scheme-handler/velkorviewer;x-scheme-handler/VelkorViewer;"
                                   : "x-scheme-handler/velkortest;";
        const QByteArray program =
            "#!/bin/sh\n# " + version + "\nprintf '%s\\n' \"$0\" >> \"$VELKOR_TEST_STARTED\"\n";
        writeFile(bundle + "/" + name, program, true);
        writeFile(bundle + "/resources/" + name + ".svg", "<svg>" + version + "</svg>");
        writeFile(bundle + "/translations/" + name + "_ko.qm", version);
        writeFile(bundle + "/" + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() +
                      "\nExec=\"/build/tree/" + name.toUtf8() + ".app/" + name.toUtf8() +
                      "\" %u\nIcon=/build/tree/" + name.toUtf8() + ".app/resources/" +
                      name.toUtf8() + ".svg\nMimeType=" + types + "\n");
    }

    // An earlier installation ("1.0") in the product folder, and its trees as they were.
    struct Installation {
        QMap<QString, QByteArray> agent;
        QMap<QString, QByteArray> viewer;
    };
    Installation makeEarlierInstallation() {
        for (const char* name : {"VelkorAgent", "VelkorViewer"}) {
            makeStandInApplication(productFolder() + "/" + name + ".app", name, "1.0");
        }
        return {treeOf(agentTarget()), treeOf(viewerTarget())};
    }

    // The product folder holds nothing but the two applications, hidden or not.
    void expectNoLeftovers() const {
        const QStringList entries =
            QDir(productFolder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            EXPECT_TRUE(entry == "VelkorAgent.app" || entry == "VelkorViewer.app")
                << entry.toStdString() << " left in the product folder";
        }
    }

    // Shows the installer's window and waits until its installation has ended.
    installer::ViewController* showInstaller() {
        auto* controller = new installer::ViewController(platform::Bundle(installerBundle()));
        window =
            platform::Storyboard::present(controller, platform::Storyboard::Presentation::Window);
        const bool ended = waitUntil(
            [&]() {
                return controller->state() == installer::ViewController::State::Installed ||
                       controller->state() == installer::ViewController::State::Failed;
            },
            kWaitMs);
        EXPECT_TRUE(ended) << "the installation did not end";
        return controller;
    }

    // The programs started so far, by path, in order.
    QStringList started() const {
        return QString::fromUtf8(readFile(path("started"))).split('\n', Qt::SkipEmptyParts);
    }

    // Lines logged that start with prefix, in order.
    QStringList logged(const QString& prefix) const {
        QStringList out;
        for (const QString& line : log->lines()) {
            if (line.startsWith(prefix)) {
                out.append(line);
            }
        }
        return out;
    }

    QTemporaryDir root;
    std::map<std::string, std::optional<std::string>> saved;
    std::optional<SystemLogRecorder> log;
    installer::AppDelegate delegate;
    QPointer<platform::Window> window;
    int terminations = 0;
};

}  // namespace velkor::test
