/*
 * Keeps the disk calls uploads use behind one atomic pointer, starting at the system's write,
 * fsync and close; replace swaps it and returns the previous set.
 */
#include "DiskCalls.h"

#include <unistd.h>

#include <atomic>

namespace velkor::viewer {
namespace {

const DiskCalls kSystem{::write, ::fsync, ::close};
std::atomic<const DiskCalls*> active{&kSystem};

}  // namespace

const DiskCalls& DiskCalls::system() {
    return kSystem;
}

const DiskCalls& DiskCalls::current() {
    return *active.load();
}

const DiskCalls& DiskCalls::replace(const DiskCalls& calls) {
    return *active.exchange(&calls);
}

}  // namespace velkor::viewer
