// The session manager under a flood of session status messages, run as a technician runs it:
// the real VelkorAgent (offscreen) logged in to velkor-sim, whose management server then sends
// status messages about the waiting session as fast as the agent reads them. Reported per flood
// length: the messages per second the agent held, its resident memory before and at the end of
// the flood, and the time from SIGTERM (sent while the flood goes on) to its exit.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AnswerLine.h"
#include "ChildProcess.h"
#include "WaitUntil.h"
#include "platform/ProcessFiles.h"

namespace {

using namespace std::chrono_literals;
using velkor::test::ChildProcess;

constexpr auto kWait = 60s;

// VmRSS of a process in MiB, 0 when it cannot be read.
double residentMiB(pid_t pid) {
    using velkor::platform::ProcessFiles;
    const auto kilobytes =
        ProcessFiles::readValue(ProcessFiles::processPath(pid, "status"), "VmRSS");
    return static_cast<double>(kilobytes.value_or(0)) / 1024.0;
}

class FloodRun {
public:
    FloodRun() {
        char pattern[] = "/tmp/velkor-flood-bench.XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            root_ = pattern;
        }
    }
    ~FloodRun() {
        agent_.reset();
        sim_.reset();
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    // Starts the sim and the agent and waits until the agent has logged in with one waiting
    // session; an error text when that fails.
    std::string start() {
        if (root_.empty()) {
            return "no temporary folder";
        }
        sim_ = std::make_unique<ChildProcess>();
        if (!sim_->start(VELKOR_BENCH_SIM, {}, {}, root_ + "/sim.log")) {
            return "velkor-sim does not start";
        }
        const auto listening = sim_->readLine(kWait);
        if (!listening || listening->rfind("listening ", 0) != 0) {
            return "velkor-sim does not listen";
        }
        const std::string web = "http://127.0.0.1:" + velkor::test::field(*listening, "web");
        std::filesystem::create_directories(root_ + "/config/Velkor");
        std::ofstream(root_ + "/config/Velkor/VelkorAgent.conf")
            << "[General]\nvk_LoginId=bench\nvk_Password=bench-password\n"
               "vk_configSaveId=true\nvk_configSavePassword=true\nvk_configAutoLogin=true\n";
        agent_ = std::make_unique<ChildProcess>();
        // The agent's system log has lines for every message: none of it is wanted here.
        if (!agent_->start(VELKOR_BENCH_AGENT, {},
                           {{"QT_QPA_PLATFORM", "offscreen"},
                            {"HOME", root_},
                            {"XDG_CONFIG_HOME", root_ + "/config"},
                            {"XDG_STATE_HOME", root_ + "/state"},
                            {"VELKOR_WEB_HOST", web},
                            {"VELKOR_OTHER_WEB_HOST", web + "/"},
                            {"VELKOR_SITE_URL", web + "/"},
                            {"VELKOR_RMS_HOST", "127.0.0.1"},
                            {"VELKOR_RMS_PORT", velkor::test::field(*listening, "rms")}},
                           "/dev/null", "/dev/null")) {
            return "VelkorAgent does not start";
        }
        if (!velkor::test::pollUntil([&] { return control("sessions").rfind("ok 1", 0) == 0; },
                                     kWait, [] { std::this_thread::sleep_for(50ms); })) {
            return "VelkorAgent does not log in";
        }
        return {};
    }

    std::string control(const std::string& line) {
        if (!sim_->writeLine(line)) {
            return {};
        }
        return sim_->readLine(kWait).value_or(std::string());
    }

    std::uint64_t floodCount() {
        const std::string answer = control("flood-count");
        return answer.rfind("ok ", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
    }

    ChildProcess& agent() { return *agent_; }

private:
    std::string root_;
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> agent_;
};

void BM_AgentStatusFlood(benchmark::State& state) {
    const auto flood = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        FloodRun run;
        if (const std::string error = run.start(); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        const pid_t pid = run.agent().pid();
        const double before = residentMiB(pid);
        if (run.control("status-flood 3600") != "ok") {
            state.SkipWithError("the sim does not flood");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(flood);
        const std::uint64_t sent = run.floodCount();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double after = residentMiB(pid);

        const auto signalled = std::chrono::steady_clock::now();
        run.agent().signal(SIGTERM);
        const std::optional<int> status = run.agent().waitForExit(std::chrono::minutes(10));
        const double exitMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - signalled)
                .count();
        if (!status) {
            state.SkipWithError("VelkorAgent still runs 10 minutes after SIGTERM");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["messages_per_s"] = static_cast<double>(sent) / seconds;
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_after_MiB"] = after;
        state.counters["sigterm_to_exit_ms"] = exitMs;
        run.control("quit");
    }
}
BENCHMARK(BM_AgentStatusFlood)
    ->Arg(5)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
