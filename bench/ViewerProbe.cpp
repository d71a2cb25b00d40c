// Watches a remote-screen viewer that runs alone on an X display: the time from the probe's start
// until the middle of the screen first shows the customer's busy picture, then, after a warm-up,
// the frames shown (bursts of drawing on the screen, told apart by a quiet gap) and the viewer's
// processor time over a window of seconds, and its memory at the end of it.
//
// bench_viewer_probe PID WARM-UP-SECONDS WINDOW-SECONDS (DISPLAY names the viewer's display)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/ProcessFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProbeSide = 64;
constexpr std::size_t kBusyColours = 1024;  // the animated picture has more; a window far fewer
constexpr auto kQuietGap = std::chrono::milliseconds(8);
constexpr auto kFirstPictureBound = std::chrono::seconds(60);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using velkor::platform::ProcessFiles;

// Processor seconds the process has used.
double cpuSeconds(int pid) {
    const auto stat = ProcessFiles::readStat(ProcessFiles::processPath(pid, "stat"));
    return stat ? double(stat->userTicks + stat->systemTicks) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// A field in kB of /proc/PID/<file> (status, smaps_rollup) in MB.
double procMegabytes(int pid, const char* file, const char* key) {
    return double(ProcessFiles::readValue(ProcessFiles::processPath(pid, file), key).value_or(0)) /
           1024.0;
}

bool busyPicture(Display* display, Window root, int width, int height) {
    XImage* image = XGetImage(display, root, (width - kProbeSide) / 2, (height - kProbeSide) / 2,
                              kProbeSide, kProbeSide, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    std::set<unsigned long> colours;
    for (int y = 0; y < kProbeSide; ++y) {
        for (int x = 0; x < kProbeSide; ++x) {
            colours.insert(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return colours.size() >= kBusyColours;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PID WARM-UP-SECONDS WINDOW-SECONDS\n", argv[0]);
        return 2;
    }
    const auto started = Clock::now();
    const int pid = std::atoi(argv[1]);
    const auto warmUp = std::chrono::duration<double>(std::atof(argv[2]));
    const auto window = std::chrono::duration<double>(std::atof(argv[3]));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    while (!busyPicture(display, root, width, height)) {
        if (Clock::now() - started > kFirstPictureBound) {
            std::fprintf(stderr, "no picture\n");
            return 1;
        }
        usleep(5000);
    }
    const double firstPicture = seconds(Clock::now() - started);

    int eventBase = 0;
    int errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "no damage extension\n");
        return 1;
    }
    const Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    const auto count = [&](Clock::time_point until) {
        long frames = 0;
        Clock::time_point last{};
        while (Clock::now() < until) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == eventBase + XDamageNotify) {
                    XDamageSubtract(display, damage, None, None);
                    const auto now = Clock::now();
                    frames += now - last > kQuietGap ? 1 : 0;
                    last = now;
                }
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 1);
        }
        return frames;
    };
    count(Clock::now() + std::chrono::duration_cast<Clock::duration>(warmUp));
    const double cpu0 = cpuSeconds(pid);
    const auto t0 = Clock::now();
    const long frames = count(t0 + std::chrono::duration_cast<Clock::duration>(window));
    const double elapsed = seconds(Clock::now() - t0);
    const double cpu = cpuSeconds(pid) - cpu0;
    // What the process wrote: unlike the clean pages of its program and libraries, which the
    // kernel may drop and read again, these it holds.
    const double written = procMegabytes(pid, "smaps_rollup", "Private_Dirty") +
                           procMegabytes(pid, "smaps_rollup", "Shared_Dirty");
    std::printf(
        "first_picture_s=%.2f frames_per_s=%.1f cores=%.2f cpu_ms_per_frame=%.1f rss_mb=%.0f "
        "peak_rss_mb=%.0f pss_mb=%.0f written_mb=%.0f\n",
        firstPicture, double(frames) / elapsed, cpu / elapsed,
        frames > 0 ? cpu * 1000.0 / double(frames) : 0.0, procMegabytes(pid, "status", "VmRSS"),
        procMegabytes(pid, "status", "VmHWM"), procMegabytes(pid, "smaps_rollup", "Pss"), written);
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
