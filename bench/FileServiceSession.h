#pragma once

#include <benchmark/benchmark.h>

#include <QString>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/SystemLog.h"
#include "relay/RelayFileService.h"
#include "secure_channel/ChannelLog.h"
#include "server_link/MVDefaults.h"
#include "viewer/connections/MVFileDataTransfer.h"
#include "viewer/connections/MVNetworkManager.h"

namespace velkor::bench {

// The relay of velkor-sim on loopback, the viewer's command channel joined to it and the
// customer with a data channel. prepareHome runs first, so the service serves the home it sets.
class FileServiceSession {
public:
    FileServiceSession(std::uint32_t serverNumber, const std::function<void()>& prepareHome)
        : customer_(relay_, serverNumber, 60000) {
        prepareHome();
        const std::uint16_t port = relay_.start(0);
        server_link::MVDefaults::getInstance().setObject(QLatin1String(viewer::kAPServerIPKey),
                                                         QStringLiteral("127.0.0.1"));
        ok_ = viewer::MVNetworkManager::getInstance().openAndConnect(
                  QStringLiteral("127.0.0.1"), port, static_cast<int>(serverNumber)) >= 0 &&
              customer_.openDataChannel();
        if (ok_) {
            waitUntilQuiet();
        }
    }
    ~FileServiceSession() {
        viewer::MVNetworkManager::getInstance().stopReading();
        viewer::MVFileDataTransfer::getInstance().stopReading();
        relay_.stop();
    }
    FileServiceSession(const FileServiceSession&) = delete;
    FileServiceSession& operator=(const FileServiceSession&) = delete;

    bool ok() const { return ok_; }
    sim::RelayFileService::Customer& customer() { return customer_; }

private:
    // A new session sweeps the home folder on a thread of its own: nothing is timed before the
    // process has gone quiet (at most 10 s), so that work is not counted as a transfer's.
    static void waitUntilQuiet() {
        using namespace std::chrono_literals;
        const auto cpu = [] {
            timespec t{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
        };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const auto before = cpu();
            std::this_thread::sleep_for(50ms);
            if (cpu() - before < 5ms || std::chrono::steady_clock::now() > deadline) {
                return;
            }
        }
    }

    sim::RelayFileService relay_;
    sim::RelayFileService::Customer customer_;
    bool ok_ = false;
};

// Runs the benchmarks with the channels' log lines (a few per request) dropped: they would drown
// the figures and be timed with the transfers.
inline int runWithoutLogs(int argc, char** argv) {
    secure_channel::setChannelLogSink([](const std::string&) {});
    platform::setSystemLogSink([](const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace velkor::bench
