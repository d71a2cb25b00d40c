#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QtValuePrinters.h"
#include "SystemLogRecorder.h"
#include "platform/Config.h"
#include "platform/SystemLog.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "rms/RmsServer.h"
#include "server_link/MVDefaults.h"
#include "server_link/NetworkController.h"
#include "server_link/RMSProtocol.h"
#include "server_link/SessionInfo.h"
#include "web/WebHost.h"

namespace velkor::test {

using namespace std::chrono_literals;

// The session manager's dialogue against the sim's management server and web host on loopback:
// a fresh server, web host, connection owner and dialogue per test, the preferences in a temporary
// home, the session store and MVDefaults emptied, the system log captured, and child processes and
// URL openings recorded instead of run.
class RmsDialogueFixture : public ::testing::Test {
protected:
    static constexpr auto kWait = 20s;  // only a failing wait takes this long

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        const QByteArray path = home.path().toUtf8();
        ::setenv("HOME", path.constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
        ::setenv("XDG_STATE_HOME", (path + "/state").constData(), 1);

        rmsPort = server.start(0);
        ASSERT_NE(rmsPort, 0);
        ::setenv("VELKOR_RMS_HOST", "127.0.0.1", 1);
        ::setenv("VELKOR_RMS_PORT", std::to_string(rmsPort).c_str(), 1);
        // The address service answers 127.0.0.1.
        ASSERT_NE(webHost.start(0), 0);
        ::setenv("VELKOR_WEB_HOST", webHost.baseUrl().c_str(), 1);
        platform::Config::reload();

        server_link::SessionInfo::getInstance().clearAllSession();
        for (const char* key :
             {server_link::kMaxSession6Key, server_link::kDuplicateLoginPrivateIpKey,
              server_link::kDuplicateLoginPublicIpKey, server_link::kDuplicateLoginPcKey,
              server_link::kSessionExpiredKey}) {
            server_link::MVDefaults::getInstance().removeObjectForKey(key);
        }

        log.emplace();
        platform::Task::setLaunchHandler(
            [this](const QString& launchPath, const QStringList& args) {
                std::lock_guard lock(mutex);
                eventLog.push_back("task " + launchPath + " " + args.join(' '));
                return true;
            });
        platform::Workspace::setOpenUrlHandler([this](const QUrl& url) {
            std::lock_guard lock(mutex);
            eventLog.push_back("open " + url.toString());
            return true;
        });
    }

    void TearDown() override {
        protocol.reset();
        network.reset();
        server.stop();
        webHost.stop();
        platform::Workspace::setOpenUrlHandler({});
        platform::Task::setLaunchHandler({});
        log.reset();
    }

    // A new dialogue, connected to the server; the viewer launch does not pause.
    server_link::RMSProtocol& connect() {
        network = std::make_unique<server_link::NetworkController>();
        protocol = std::make_unique<server_link::RMSProtocol>(*network);
        protocol->setLaunchPause([] {});
        return *protocol;
    }

    // Logged in, with the first session listed; the server treats the connection as the
    // technician's.
    server_link::RMSProtocol& loggedIn() {
        auto& p = connect();
        EXPECT_EQ(p.login("tech01", "secret"), 0);
        EXPECT_EQ(p.createShortSession(), 0);
        EXPECT_TRUE(server.waitForTechnician(kWait));
        return p;
    }

    std::int32_t firstAccessCode() const {
        const auto sessions = server.sessions();
        return sessions.empty() ? 0 : sessions.front().accessCode;
    }

    // The customer of the first session comes online with key, from a desk of osType; the
    // session manager reads the event's three messages.
    void customerOnlineWithKey(server_link::RMSProtocol& p, const std::string& key,
                               std::int32_t osType = sim::RmsServer::kOsTypeWindows) {
        sim::RmsServer::OnlineEvent event;
        event.accessCode = firstAccessCode();
        event.osType = osType;
        event.key = key;
        ASSERT_TRUE(server.customerOnline(event));
        EXPECT_EQ(p.receiveMessages(), 3);
    }

    bool logged(const QString& line) const { return log && log->contains(line); }

    std::vector<QString> recordedEvents() const {
        std::lock_guard lock(mutex);
        return eventLog;
    }

    QString launchUrl(const std::string& key, int remoteOs) const {
        return QUrl(QStringLiteral("VelkorViewer://config?key=%1&remoteOS=%2&rmsServerAddr=127.0."
                                   "0.1&rmsServerPort=%3")
                        .arg(QString::fromStdString(key))
                        .arg(remoteOs)
                        .arg(rmsPort),
                    QUrl::StrictMode)
            .toString();
    }

    static server_link::SessionInfo::Session entry(std::int32_t accessCode) {
        return server_link::SessionInfo::getInstance().getSessionInfo(QString::number(accessCode));
    }

    static QVariant defaultsValue(const char* key) {
        return server_link::MVDefaults::getInstance().objectForKey(key);
    }

    QTemporaryDir home;
    sim::RmsServer server;
    sim::WebHost webHost;
    std::uint16_t rmsPort = 0;
    std::unique_ptr<server_link::NetworkController> network;
    std::unique_ptr<server_link::RMSProtocol> protocol;

    std::optional<SystemLogRecorder> log;
    mutable std::mutex mutex;
    std::vector<QString> eventLog;
};

}  // namespace velkor::test
