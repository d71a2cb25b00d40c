#include "WorkingSet.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <utility>

namespace velkor::platform {
namespace {

constexpr char kMappings[] = "/proc/self/smaps";
constexpr std::string_view kDeleted = " (deleted)";
constexpr std::size_t kKb = 1024;

// A hexadecimal address at the start of text, and the rest after it.
bool address(std::string_view& text, std::uintptr_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end == text.data()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The next blank-separated word of text, taken off its front.
std::string_view word(std::string_view& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view found = text.substr(0, end);
    text.remove_prefix(end);
    return found;
}

// A mapping's first line: "start-end perms offset dev inode   path" (the path may hold blanks);
// false for a field line.
bool parseHeader(std::string_view line, WorkingSet::Mapping& mapping) {
    WorkingSet::Mapping parsed;
    if (!address(line, parsed.start) || line.empty() || line.front() != '-') {
        return false;
    }
    line.remove_prefix(1);
    if (!address(line, parsed.end) || line.empty() || line.front() != ' ') {
        return false;
    }
    parsed.permissions = std::string(word(line));
    for (int field = 0; field < 3; ++field) {  // offset, device, inode
        word(line);
    }
    const std::size_t path = line.find_first_not_of(' ');
    if (path != std::string_view::npos) {
        parsed.path = std::string(line.substr(path));
    }
    mapping = std::move(parsed);
    return true;
}

// The kilobytes of a field line "Key:   1234 kB" when it has that key ("Swap:" is not
// "SwapPss:").
bool fieldValue(std::string_view line, std::string_view key, std::size_t& kb) {
    if (line.substr(0, key.size()) != key) {
        return false;
    }
    line.remove_prefix(key.size());
    const std::string_view number = word(line);
    return std::from_chars(number.data(), number.data() + number.size(), kb).ec == std::errc();
}

}  // namespace

std::vector<WorkingSet::Mapping> WorkingSet::parseMappings(std::string_view smaps) {
    std::vector<Mapping> mappings;
    while (!smaps.empty()) {
        const std::size_t end = std::min(smaps.find('\n'), smaps.size());
        const std::string_view line = smaps.substr(0, end);
        smaps.remove_prefix(std::min(end + 1, smaps.size()));
        Mapping next;
        if (parseHeader(line, next)) {
            mappings.push_back(std::move(next));
            continue;
        }
        if (mappings.empty()) {
            continue;
        }
        Mapping& current = mappings.back();
        std::size_t kb = 0;
        if (fieldValue(line, "Rss:", kb)) {
            current.residentKb = kb;
        } else if (fieldValue(line, "Anonymous:", kb) || fieldValue(line, "Swap:", kb)) {
            current.writtenKb += kb;
        }
    }
    return mappings;
}

bool WorkingSet::releasable(const Mapping& mapping) {
    const std::string_view path = mapping.path;
    const std::string_view permissions = mapping.permissions;
    const bool deleted =
        path.size() >= kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted;
    // Readable, never writable, private, nothing written: every page there is the file's own.
    return mapping.end > mapping.start && permissions.size() == 4 && permissions[0] == 'r' &&
           permissions[1] != 'w' && permissions[3] == 'p' && mapping.writtenKb == 0 &&
           !path.empty() && path.front() == '/' && !deleted && path.rfind("/dev/", 0) != 0 &&
           path.rfind("/memfd:", 0) != 0;
}

std::size_t WorkingSet::releaseUntouchedFilePages() {
    std::ifstream file(kMappings);
    const std::string smaps((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::size_t released = 0;
    for (const Mapping& mapping : parseMappings(smaps)) {
        if (mapping.residentKb == 0 || !releasable(mapping)) {
            continue;
        }
        // Dropping a private mapping's pages that were never written only unmaps the file's
        // cached pages: the next touch maps the same bytes again.
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                      MADV_DONTNEED) == 0) {
            released += mapping.residentKb * kKb;
        }
    }
    return released;
}

}  // namespace velkor::platform
