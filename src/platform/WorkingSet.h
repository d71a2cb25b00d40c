#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::platform {

// The pages of this process that count as its memory.
//
// A program touches much of its libraries' code only while it starts (set-up, the building of
// its windows, the font list), and the kernel maps each touched page together with its
// neighbours, so long after start those pages still count as the program's own.
class WorkingSet {
public:
    // One mapping of /proc/<pid>/smaps, as far as letting go of its pages is concerned.
    struct Mapping {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        std::string permissions;  // "r-xp"
        std::string path;         // empty for an anonymous mapping
        std::size_t residentKb = 0;
        // Pages the process wrote, in memory ("Anonymous:") or swapped out ("Swap:"): letting
        // go of either would bring back the file's bytes in their place.
        std::size_t writtenKb = 0;
    };

    // Lets go of the pages this process maps of its program files (code, read-only data, fonts)
    // that it has never written: the kernel keeps them in its page cache and maps again, at their
    // next touch, those still in use. A mapping holding a page the process wrote (relocated data
    // made read-only), even one swapped out, is kept whole, as is every writable or shared one,
    // so no content changes. Returns the bytes that were resident in the mappings let go; any
    // thread.
    static std::size_t releaseUntouchedFilePages();

    // The mappings of a smaps text, in its order.
    static std::vector<Mapping> parseMappings(std::string_view smaps);
    // Whether a mapping may be let go.
    static bool releasable(const Mapping& mapping);
};

}  // namespace velkor::platform
