// Throughput of the secure channel: AES calls, framed transfer over loopback TCP, key exchange.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>

#include <string>
#include <thread>

#include "AesReference.h"
#include "SecureChannelPeer.h"
#include "secure_channel/ChannelLog.h"
#include "secure_channel/CryptoSocket.h"
#include "secure_channel/Cryptopp.h"

using namespace velkor::secure_channel;

namespace {

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AESEncryptString(benchmark::State& state) {
    const auto len = static_cast<unsigned>(state.range(0));
    Cryptopp crypto;
    if (!crypto.InitAESKey()) {
        state.SkipWithError("no AES key");
        return;
    }
    std::string in(len, 'p'), out(len, '\0');
    for (auto _ : state) {
        crypto.AESEncryptString(out.data(), in.data(), len);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_AESEncryptString)->Arg(52)->Arg(4096)->Arg(8192)->Arg(65536);

// The reader's side of a stream of frames: the writer sends frames encrypted ahead of time, so
// it outruns the reader and the figure is the reader's (its CPU time per frame is the CPU column).
void BM_FramedTransfer(benchmark::State& state) {
    const auto len = static_cast<unsigned>(state.range(0));
    velkor::test::SecurePair pair;
    if (!pair.exchange()) {
        state.SkipWithError("key exchange failed");
        return;
    }
    const double reference = velkor::bench::aesReferenceBytesPerSecond();
    // Every frame restarts the cipher from the IV, so one run of frames may be sent again and
    // again.
    constexpr int kFramesPerRun = 256;
    const std::string frame(len, 'f');
    std::string run;
    for (int i = 0; i < kFramesPerRun; ++i) {
        for (int b = 0; b < 4; ++b) {
            run.push_back(static_cast<char>((len >> (8 * b)) & 0xFF));
        }
        const std::size_t at = run.size();
        run.resize(at + len);
        pair.client.getCrypto()->AESEncryptString(run.data() + at, frame.data(), len);
    }
    std::string in(len, '\0');
    // The writer streams until the reader has had enough; shutting its socket down then ends a
    // send that waits for room.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed) &&
               pair.client.WriteExactTimeout(pair.pair.client(), run.data(),
                                             static_cast<int>(run.size()), 10000) > 0) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pair.server.RecvExact(in.data(), len, kFrameFlags, 0);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    stop = true;
    ::shutdown(pair.pair.client(), SHUT_RDWR);
    writer.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    state.counters["peak_rss_MiB"] = peakRssMiB();
    const double rate = static_cast<double>(state.iterations()) * len / spent.count();
    state.counters["ratio_to_aes"] = rate / reference;
}
BENCHMARK(BM_FramedTransfer)->Arg(4096)->UseRealTime();

void BM_KeyExchange(benchmark::State& state) {
    for (auto _ : state) {
        velkor::test::SecurePair pair;
        if (!pair.exchange()) {
            state.SkipWithError("key exchange failed");
            return;
        }
    }
}
BENCHMARK(BM_KeyExchange)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The channel's progress lines would drown the figures.
    velkor::secure_channel::setChannelLogSink([](const std::string&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
