// The whole road over loopback: velkor-sim plays the management server, the web host and the
// file-service relay; the real VelkorAgent logs in, creates a session and, when the simulated
// customer comes online, hands the viewer's launch URL to the desktop. The test then plays the
// viewer in its own process from that URL: the management dialogue to the relay endpoint, the
// command channel, and the customer browsing and moving files through it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "IsolatedHome.h"
#include "RoadFiles.h"
#include "WaitUntil.h"
#include "platform/Config.h"
#include "platform/NetworkInterfaces.h"
#include "relay/RelayFileService.h"
#include "server_link/MVDefaults.h"
#include "server_link/RMSProtocol.h"
#include "viewer/connections/MVFileDataTransfer.h"
#include "viewer/connections/MVNetworkManager.h"
#include "viewer/connections/NetworkController.h"
#include "viewer/connections/RMSProtocol.h"
#include "viewer/connections/RelayEndpoint.h"

namespace velkor::test {
namespace {

using namespace std::chrono_literals;
using Bytes = sim::RelayFileService::Bytes;

constexpr auto kWait = 20s;  // only a failing wait takes this long
constexpr int kRelaySession = 4711;

// Bytes that differ from position to position, so a shifted or repeated frame shows.
Bytes patterned(std::size_t n) {
    Bytes out(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string hex64(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

bool waitFor(const std::function<bool()>& condition) {
    return velkor::test::pollUntil(condition, kWait);
}

class WholeRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"bin", "agent/home", "agent/config/Velkor", "agent/state",
                                   "viewer/home/docs", "viewer/config", "viewer/state"}) {
            ASSERT_TRUE(QDir().mkpath(root.filePath(folder)));
        }
        // The desktop's URL opener and the viewer-ending command the agent runs before a launch:
        // stand-ins that only record what they were given.
        writeRecordingCommand(file("bin/xdg-open"), file("opened-urls"));
        writeRecordingCommand(file("bin/killall"), file("killall-calls"));

        // The viewer's side runs in this process, with a home of its own that holds only what
        // the customer is meant to see.
        viewerHome = std::make_unique<IsolatedHome>();
        viewerHome->set("HOME", path("viewer/home"));
        viewerHome->set("XDG_CONFIG_HOME", path("viewer/config"));
        viewerHome->set("XDG_STATE_HOME", path("viewer/state"));
        platform::Config::reload();
    }

    void TearDown() override {
        viewer::MVNetworkManager::getInstance().stopReading();
        viewer::MVFileDataTransfer::getInstance().stopReading();
        protocol.reset();
        network.reset();
        agent.reset();
        sim.reset();
        viewerHome.reset();
        platform::Config::reload();
    }

    std::string path(const std::string& relative) const { return file(relative).toStdString(); }
    QString file(const std::string& relative) const {
        return root.filePath(QString::fromStdString(relative));
    }

    // One control line to the sim and its answer.
    std::string control(const std::string& line) {
        EXPECT_TRUE(sim->writeLine(line)) << line;
        const auto answer = sim->readLine(kWait);
        return answer ? *answer : "no answer to " + line;
    }

    void startSim() {
        sim = std::make_unique<ChildProcess>();
        ASSERT_TRUE(sim->start(VELKOR_E2E_SIM, {}, {}, path("sim.log")));
        const auto listening = sim->readLine(kWait);
        ASSERT_TRUE(listening && listening->rfind("listening ", 0) == 0)
            << listening.value_or("no listening line") << "\n"
            << readText(file("sim.log"));
        rmsPort = std::stoi(field(*listening, "rms"));
        webPort = std::stoi(field(*listening, "web"));
        fileRelayPort = std::stoi(field(*listening, "file-relay"));
        ASSERT_GT(rmsPort, 0);
        ASSERT_GT(webPort, 0);
        ASSERT_GT(fileRelayPort, 0);
    }

    // The agent's standard error (its system log) goes to errorFile, agent.log by default.
    void startAgent(const std::string& errorFile = {}) {
        writeText(file("agent/config/Velkor/VelkorAgent.conf"),
                  "[General]\n"
                  "vk_LoginId=e2e\n"
                  "vk_Password=e2e-password\n"
                  "vk_configSaveId=true\n"
                  "vk_configSavePassword=true\n"
                  "vk_configAutoLogin=true\n"
                  "vk_configAutoSessionCreate=true\n");
        const std::string web = "http://127.0.0.1:" + std::to_string(webPort);
        agent = std::make_unique<ChildProcess>();
        ASSERT_TRUE(
            agent->start(VELKOR_E2E_AGENT, {},
                         {{"QT_QPA_PLATFORM", "offscreen"},
                          {"HOME", path("agent/home")},
                          {"XDG_CONFIG_HOME", path("agent/config")},
                          {"XDG_STATE_HOME", path("agent/state")},
                          {"PATH", path("bin") + ":" + qEnvironmentVariable("PATH").toStdString()},
                          {"VELKOR_WEB_HOST", web},
                          {"VELKOR_OTHER_WEB_HOST", web + "/"},
                          {"VELKOR_SITE_URL", web + "/"},
                          {"VELKOR_RMS_HOST", "127.0.0.1"},
                          {"VELKOR_RMS_PORT", std::to_string(rmsPort)}},
                         errorFile.empty() ? path("agent.log") : errorFile, path("agent.log")));
    }

    // The first URL the agent handed to the desktop.
    std::optional<QUrl> launchUrl() {
        std::string opened;
        const bool seen = waitFor([&] {
            opened = readText(file("opened-urls"));
            return opened.find('\n') != std::string::npos || agent->waitForExit(0ms).has_value();
        });
        if (!seen || opened.empty()) {
            ADD_FAILURE() << "no launch URL; agent log:\n" << readText(file("agent.log"));
            return std::nullopt;
        }
        return QUrl(QString::fromStdString(opened.substr(0, opened.find('\n'))), QUrl::StrictMode);
    }

    QTemporaryDir root;
    std::unique_ptr<IsolatedHome> viewerHome;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ChildProcess> agent;
    std::unique_ptr<viewer::NetworkController> network;
    std::unique_ptr<viewer::RMSProtocol> protocol;
    int rmsPort = 0;
    int webPort = 0;
    int fileRelayPort = 0;
};

TEST_F(WholeRoadTest, CustomerOnlineLaunchesViewerThatServesFilesOverRelay) {
    ASSERT_NO_FATAL_FAILURE(startSim());
    ASSERT_EQ(control("auto-online 1"), "ok");
    ASSERT_EQ(control("viewer-relay 127.0.0.1 " + std::to_string(fileRelayPort) + " " +
                      std::to_string(kRelaySession)),
              "ok");
    ASSERT_NO_FATAL_FAILURE(startAgent());

    // The session manager logged in, created a session, saw the customer come online and
    // launched the viewer through the desktop, after ending any viewer still running.
    const std::optional<QUrl> url = launchUrl();
    ASSERT_TRUE(url && url->isValid()) << (url ? url->toString().toStdString() : "");
    EXPECT_EQ(url->scheme(), "velkorviewer");
    EXPECT_EQ(url->host(), "config");
    const QUrlQuery query(*url);
    const QString key = query.queryItemValue("key");
    EXPECT_EQ(key.size(), 32) << key.toStdString();
    // The sim's customer runs Windows.
    EXPECT_EQ(query.queryItemValue("remoteOS"),
              QString::number(server_link::RMSProtocol::kRemoteOsWindows));
    EXPECT_EQ(query.queryItemValue("rmsServerAddr"), "127.0.0.1");
    EXPECT_EQ(query.queryItemValue("rmsServerPort"), QString::number(rmsPort));
    // Only this user's viewers are ended.
    EXPECT_EQ(readText(file("killall-calls")),
              "-9 -u " + platform::accountName().toStdString() + " VelkorViewer\n");
    EXPECT_EQ(control("sessions").rfind("ok 1 ", 0), 0u);

    // The viewer's start: the management server it was given, the dialogue with the key.
    auto& defaults = server_link::MVDefaults::getInstance();
    defaults.setObject(viewer::kRmsServerAddressKey, query.queryItemValue("rmsServerAddr"));
    defaults.setObject(viewer::kRmsServerPortKey, query.queryItemValue("rmsServerPort"));
    network = std::make_unique<viewer::NetworkController>();
    protocol = std::make_unique<viewer::RMSProtocol>(*network);
    ASSERT_EQ(protocol->start(), 0);
    ASSERT_EQ(protocol->authenticate(key), 0);
    const std::optional<viewer::RelayEndpoint> endpoint =
        protocol->clientInfoForceConnect(true, -1, "e2e-viewer", "127.0.0.1", 0, 0);
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->address(), "127.0.0.1");
    EXPECT_EQ(endpoint->port(), fileRelayPort);
    EXPECT_EQ(endpoint->serverNum(), kRelaySession);
    EXPECT_EQ(protocol->serverNum(), kRelaySession);
    // The relay join notices end the dialogue; they have no answer, so wait for their arrival.
    EXPECT_TRUE(waitFor([&] { return control("viewer-records") == "ok 300 321 350 327 620 621"; }))
        << control("viewer-records");

    // The command channel to the relay endpoint, as the desktop controller opens it.
    const QString& relayAddress = endpoint->address();
    defaults.setObject(viewer::kAPServerIPKey, relayAddress);
    ASSERT_GE(
        viewer::MVNetworkManager::getInstance().openAndConnect(
            relayAddress, static_cast<std::uint16_t>(endpoint->port()), endpoint->serverNum()),
        0);

    // The customer browses the viewer's home folder ...
    const Bytes report = patterned(3 * 4096 + 1234);
    writeText(file("viewer/home/report.bin"), QByteArray::fromStdString(report));
    const std::string session = std::to_string(kRelaySession);
    const std::string listing = control("fs-list " + session);
    ASSERT_EQ(listing.rfind("ok 2 ", 0), 0u) << listing;
    const QStringList names = QString::fromStdString(listing.substr(5)).split('|');
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"docs/", "report.bin"}));

    // ... fetches a file from it (names on the data channel are full names) ...
    const std::string fetched = path("fetched.bin");
    const std::string down = control("fs-download " + session + " /report.bin " +
                                     std::to_string(report.size()) + " " + fetched);
    ASSERT_EQ(down.rfind("ok ", 0), 0u) << down;
    EXPECT_EQ(field(down, "checksum"),
              hex64(sim::RelayFileService::checksum(report.data(), report.size())));
    EXPECT_EQ(readText(QString::fromStdString(fetched)), report);

    // ... leaves one in a folder, named the Windows way and outside ASCII ...
    const Bytes letter = patterned(2 * 4096 + 17).substr(7);
    writeText(file("letter.bin"), QByteArray::fromStdString(letter));
    const std::string up = control("fs-upload " + session + " " + path("letter.bin") +
                                   " %5Cdocs%5Cr%C3%A9sum%C3%A9.bin");
    ASSERT_EQ(up.rfind("ok ", 0), 0u) << up;
    EXPECT_EQ(field(up, "checksum"),
              hex64(sim::RelayFileService::checksum(letter.data(), letter.size())));
    EXPECT_EQ(readText(file("viewer/home/docs/résumé.bin")), letter);

    // ... and finds it there.
    ASSERT_EQ(control("fs-cd " + session + " docs"), "ok status=0");
    EXPECT_EQ(control("fs-list " + session), "ok 2 ../|résumé.bin");

    viewer::MVNetworkManager::getInstance().stopReading();
    viewer::MVFileDataTransfer::getInstance().stopReading();
    protocol->closeRMS();

    // The end: the desktop asks the session manager to quit (SIGTERM); it ends cleanly while its
    // receive loop still waits for the server, and then the sim quits.
    ASSERT_TRUE(agent->signal(SIGTERM));
    const std::optional<int> agentStatus = agent->waitForExit(kWait);
    ASSERT_TRUE(agentStatus.has_value()) << "VelkorAgent still runs after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*agentStatus) && WEXITSTATUS(*agentStatus) == 0)
        << "wait status " << *agentStatus << "\n"
        << readText(file("agent.log"));
    // Its diagnostics went to standard error: it left no log file in its state folder.
    EXPECT_TRUE(
        QDir(file("agent/state")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(file("agent/state")).entryList().join(' ').toStdString();
    EXPECT_EQ(control("quit").rfind("ok", 0), 0u);
    const std::optional<int> simStatus = sim->waitForExit(kWait);
    ASSERT_TRUE(simStatus.has_value()) << "velkor-sim still runs after quit";
    EXPECT_TRUE(WIFEXITED(*simStatus) && WEXITSTATUS(*simStatus) == 0) << *simStatus;
}

TEST_F(WholeRoadTest, SessionManagerEndsOnSigtermDuringAStatusFlood) {
    // Enough messages that a main thread which queued a table update for each of them would
    // still be working through them long after the signal.
    constexpr std::uint64_t kFloodMessages = 1500000;
    ASSERT_NO_FATAL_FAILURE(startSim());
    // Its system log has lines for every message; a flood's worth is of no use here.
    ASSERT_NO_FATAL_FAILURE(startAgent("/dev/null"));
    ASSERT_TRUE(waitFor([&] { return control("sessions").rfind("ok 1", 0) == 0; }))
        << control("sessions");

    ASSERT_EQ(control("status-flood 3600"), "ok");
    std::uint64_t sent = 0;
    ASSERT_TRUE(pollUntil(
        [&] {
            const std::string answer = control("flood-count");
            sent = answer.rfind("ok ", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
            return sent >= kFloodMessages || agent->waitForExit(0ms).has_value();
        },
        std::chrono::minutes(10), [] { std::this_thread::sleep_for(100ms); }));
    ASSERT_FALSE(agent->waitForExit(0ms).has_value()) << "VelkorAgent ended during the flood";

    ASSERT_TRUE(agent->signal(SIGTERM));
    // A queue of refreshes kept it busy for minutes; a slow machine must not fail it.
    const std::optional<int> agentStatus = agent->waitForExit(kWait);
    ASSERT_TRUE(agentStatus.has_value()) << "VelkorAgent still runs 20 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*agentStatus) && WEXITSTATUS(*agentStatus) == 0) << *agentStatus;
    EXPECT_EQ(control("quit").rfind("ok", 0), 0u);
    EXPECT_TRUE(sim->waitForExit(kWait).has_value());
}

}  // namespace
}  // namespace velkor::test
