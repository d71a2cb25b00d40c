// The file service's throughput, run as the viewer runs it: its command and data channel
// objects with their own threads, MVDefaults holding the relay address, Qt linked. A 256 MiB file
// goes down and up through the data channel over loopback (the relay and customer of velkor-sim
// on the other end); each transfer reports its rate beside single AES-128-CFB calls of 4096 bytes
// timed in the same run (ratio_to_aes), and the CPU time the viewer's threads spent per gigabyte
// beside the cipher's (viewer_ms_per_GB, aes_ms_per_GB; the remote side's is remote_ms_per_GB),
// which a busy machine hardly moves. The upload's content is encrypted before the clock starts,
// so its sender only writes and the figure is the viewer's receiving; uploads are timed to a new
// file and over an existing one. The files lie in the temporary folder (TMPDIR): the file
// system's share of the figures is that folder's. Also the listing of a folder of 100,000 files,
// with the process's peak memory.
//
// Standard error may stay where it is: the viewer's newline trace goes out in batches.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "AesReference.h"
#include "FileServiceSession.h"
#include "relay/RelayFileService.h"
#include "secure_channel/Cryptopp.h"
#include "server_link/MVDefaults.h"
#include "viewer/connections/MVFileDataTransfer.h"
#include "viewer/connections/MVFileManager.h"
#include "viewer/connections/MVNetworkManager.h"

namespace {

using velkor::sim::RelayFileService;
using namespace velkor::viewer;

constexpr std::size_t kFileSize = 256u * 1024u * 1024u;
constexpr int kListedFiles = 100000;
constexpr std::uint32_t kServer = 9;

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A home folder holding the 256 MiB file and the 100,000-file folder, made once.
class BenchHome {
public:
    static BenchHome& get() {
        static BenchHome home;
        return home;
    }
    std::string path(const std::string& relative) const { return home_ + relative; }

private:
    BenchHome() {
        home_ = QDir(dir_.path()).filePath("home").toStdString();
        ::mkdir(home_.c_str(), 0755);
        qputenv("HOME", QByteArray::fromStdString(home_));
        qputenv("XDG_STATE_HOME", QDir(dir_.path()).filePath("state").toUtf8());

        // Written a piece at a time, so the listing's peak memory is not this file's.
        std::string piece(1024 * 1024, '\0');
        const int fd = ::open(path("/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t at = 0; at < kFileSize; at += piece.size()) {
            for (std::size_t i = 0; i < piece.size(); ++i) {
                piece[i] = static_cast<char>(((at + i) * 2654435761u) >> 13);
            }
            if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
                break;
            }
        }
        ::close(fd);

        ::mkdir(path("/many").c_str(), 0755);
        for (int i = 0; i < kListedFiles; ++i) {
            const std::string name = path("/many/file-" + std::to_string(i) + ".txt");
            ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0644));
        }
    }

    QTemporaryDir dir_;
    std::string home_;
};

// The file service serving the bench home.
class Session : public velkor::bench::FileServiceSession {
public:
    Session() : FileServiceSession(kServer, [] { BenchHome::get(); }) {}
};

void BM_AesCfbSingleCall4096(benchmark::State& state) {
    velkor::secure_channel::Cryptopp crypto;
    if (!crypto.InitAESKey()) {
        state.SkipWithError("no AES key");
        return;
    }
    std::string in(4096, 'p');
    std::string out(4096, '\0');
    for (auto _ : state) {
        crypto.AESEncryptString(out.data(), in.data(), 4096);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}

void BM_DirectoryList100k(benchmark::State& state) {
    BenchHome::get();
    MVFileManager& files = MVFileManager::getInstance();
    files.setCurrentDirectory(QStringLiteral("/many"));
    const double before = peakRssMiB();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray list = files.getDirectoryList();
        bytes = static_cast<std::size_t>(list.size());
        benchmark::DoNotOptimize(list.constData());
    }
    files.setCurrentDirectory(QStringLiteral("/"));
    state.counters["list_bytes"] = static_cast<double>(bytes);
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["peak_rss_growth_MiB"] = peakRssMiB() - before;
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time and CPU time of the transfers. The calling thread plays the remote side (the sender of
// an upload, the receiver of a download); every other thread of the process is the viewer's, as
// the relay's own threads only wait once the channels are joined.
class TransferClock {
public:
    void start() {
        wallStart_ = std::chrono::steady_clock::now();
        processStart_ = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        remoteStart_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    }
    void stop() {
        const double remote = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - remoteStart_;
        remote_ += remote;
        viewer_ += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart_ - remote;
        wall_ += std::chrono::steady_clock::now() - wallStart_;
    }

    double wallSeconds() const { return wall_.count(); }
    double viewerCpuSeconds() const { return viewer_; }
    double remoteCpuSeconds() const { return remote_; }

private:
    std::chrono::steady_clock::time_point wallStart_;
    double processStart_ = 0;
    double remoteStart_ = 0;
    std::chrono::duration<double> wall_{};
    double viewer_ = 0;
    double remote_ = 0;
};

// The transfer's rate, the reference's and their ratio, and the CPU time per gigabyte of the
// viewer, the remote side and the cipher; the reference is taken before and after the transfers
// and the faster of the two kept, so a busy machine does not flatter the ratio.
void reportAgainstAes(benchmark::State& state, double before, const TransferClock& clock) {
    const double reference = std::max(before, velkor::bench::aesReferenceBytesPerSecond());
    const double gigabytes = static_cast<double>(state.iterations() * kFileSize) / 1e9;
    const double rate = gigabytes * 1e9 / clock.wallSeconds();
    state.counters["MBps"] = rate / 1e6;
    state.counters["aes_MBps"] = reference / 1e6;
    state.counters["ratio_to_aes"] = rate / reference;
    state.counters["viewer_ms_per_GB"] = clock.viewerCpuSeconds() * 1e3 / gigabytes;
    state.counters["remote_ms_per_GB"] = clock.remoteCpuSeconds() * 1e3 / gigabytes;
    state.counters["aes_ms_per_GB"] = 1e12 / reference;
}

void BM_Download256MiB(benchmark::State& state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("the file service did not join");
        return;
    }
    const double reference = velkor::bench::aesReferenceBytesPerSecond();
    TransferClock clock;
    for (auto _ : state) {
        clock.start();
        const auto down = session.customer().download("/big.bin", kFileSize, false);
        clock.stop();
        if (!down.completed) {
            state.SkipWithError("download incomplete");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    reportAgainstAes(state, reference, clock);
}

// new_file: each upload makes a new file, removed once the clock has stopped. replacing: each
// replaces the file the one before made (the first, untimed, makes it); on ext4 the rename then
// writes the new file out and frees the old one, which the viewer's thread pays and waits for.
void BM_Upload256MiB(benchmark::State& state, bool replacing) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("the file service did not join");
        return;
    }
    std::optional<RelayFileService::Sealed> sealed;
    {
        std::string content(kFileSize, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>((i * 40503u) >> 7);
        }
        sealed = session.customer().seal(content);
    }
    if (!sealed) {
        state.SkipWithError("no data channel to seal the content for");
        return;
    }
    const std::string replaced = "/replaced.bin";
    if (replacing && !session.customer().upload(replaced, *sealed).completed) {
        state.SkipWithError("the file to replace was not made");
        return;
    }
    const double reference = velkor::bench::aesReferenceBytesPerSecond();
    TransferClock clock;
    int made = 0;
    for (auto _ : state) {
        const std::string name = replacing ? replaced : "/new-" + std::to_string(made++) + ".bin";
        clock.start();
        const auto up = session.customer().upload(name, *sealed);
        clock.stop();
        if (!up.completed) {
            state.SkipWithError("upload incomplete");
            return;
        }
        if (!replacing) {
            ::unlink(BenchHome::get().path(name).c_str());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    reportAgainstAes(state, reference, clock);
}

// The listing first, so its peak memory is not hidden by the transfers' buffers.
BENCHMARK(BM_DirectoryList100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AesCfbSingleCall4096);
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Upload256MiB, new_file, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Upload256MiB, replacing, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return velkor::bench::runWithoutLogs(argc, argv);
}
