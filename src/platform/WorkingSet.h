#pragma once

#include <cstddef>
#include <string_view>

namespace velkor::platform {

// The pages of this process that count as its memory.
//
// A program touches much of its libraries' code only while it starts (set-up, the building of
// its windows, the font list), and the kernel maps each touched page together with its
// neighbours, so long after start those pages still count as the program's own.
class WorkingSet {
public:
    // Lets go of the pages this process maps of its program files (code, read-only data, fonts)
    // that it has never written: the kernel keeps them in its page cache and maps again, at their
    // next touch, those still in use. A mapping holding a page the process wrote (relocated data
    // made read-only) is kept whole, as is every writable or shared one, so no content changes.
    // Returns the bytes that were resident in the mappings let go; any thread.
    static std::size_t releaseUntouchedFilePages();

    // Whether a mapping of /proc/<pid>/smaps may be let go: its permissions ("r-xp"), its path
    // and the kilobytes of it the process has written ("Anonymous:").
    static bool releasable(std::string_view permissions, std::string_view path,
                           std::size_t writtenKb);
};

}  // namespace velkor::platform
