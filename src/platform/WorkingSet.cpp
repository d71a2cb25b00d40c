#include "WorkingSet.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velkor::platform {
namespace {

constexpr char kMappings[] = "/proc/self/smaps";
constexpr char kDeleted[] = " (deleted)";
constexpr std::size_t kKb = 1024;

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string permissions;
    std::string path;
    std::size_t residentKb = 0;
    std::size_t writtenKb = 0;
};

// A mapping's first line: "start-end perms offset dev inode   path"; false for a field line.
bool parseHeader(const std::string& line, Mapping& mapping) {
    char* at = nullptr;
    const unsigned long long start = std::strtoull(line.c_str(), &at, 16);
    if (at == line.c_str() || *at != '-') {
        return false;
    }
    char* after = nullptr;
    const unsigned long long end = std::strtoull(at + 1, &after, 16);
    if (after == at + 1 || *after != ' ') {
        return false;
    }
    mapping = Mapping{};
    mapping.start = static_cast<std::uintptr_t>(start);
    mapping.end = static_cast<std::uintptr_t>(end);
    // perms, offset, dev and inode, then the path (which may hold blanks) after the padding.
    std::size_t pos = static_cast<std::size_t>(after - line.c_str());
    for (int field = 0; field < 4; ++field) {
        pos = line.find_first_not_of(' ', pos);
        const std::size_t stop = line.find(' ', pos);
        if (pos == std::string::npos) {
            return true;
        }
        if (field == 0) {
            mapping.permissions = line.substr(pos, stop - pos);
        }
        pos = stop;
    }
    pos = pos == std::string::npos ? pos : line.find_first_not_of(' ', pos);
    if (pos != std::string::npos) {
        mapping.path = line.substr(pos);
        while (!mapping.path.empty() && mapping.path.back() == '\n') {
            mapping.path.pop_back();
        }
    }
    return true;
}

// The kilobytes of a field line "Key:   1234 kB" when it has that key.
bool fieldValue(const std::string& line, const char* key, std::size_t& kb) {
    const std::size_t length = std::strlen(key);
    if (line.compare(0, length, key) != 0) {
        return false;
    }
    kb = static_cast<std::size_t>(std::strtoull(line.c_str() + length, nullptr, 10));
    return true;
}

std::vector<Mapping> readMappings() {
    std::vector<Mapping> mappings;
    FILE* file = std::fopen(kMappings, "re");
    if (file == nullptr) {
        return mappings;
    }
    char* buffer = nullptr;
    std::size_t capacity = 0;
    Mapping current;
    bool open = false;
    while (::getline(&buffer, &capacity, file) > 0) {
        const std::string line(buffer);
        Mapping next;
        if (parseHeader(line, next)) {
            if (open) {
                mappings.push_back(std::move(current));
            }
            current = std::move(next);
            open = true;
            continue;
        }
        if (open) {
            fieldValue(line, "Rss:", current.residentKb);
            fieldValue(line, "Anonymous:", current.writtenKb);
        }
    }
    if (open) {
        mappings.push_back(std::move(current));
    }
    std::free(buffer);
    std::fclose(file);
    return mappings;
}

}  // namespace

bool WorkingSet::releasable(std::string_view permissions, std::string_view path,
                            std::size_t writtenKb) {
    const std::string_view deleted(kDeleted);
    const bool deletedFile =
        path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted;
    // Readable, never writable, private: a page never written there is the file's own.
    return permissions.size() == 4 && permissions[0] == 'r' && permissions[1] != 'w' &&
           permissions[3] == 'p' && writtenKb == 0 && !path.empty() && path.front() == '/' &&
           !deletedFile && path.rfind("/dev/", 0) != 0 && path.rfind("/memfd:", 0) != 0;
}

std::size_t WorkingSet::releaseUntouchedFilePages() {
    std::size_t released = 0;
    for (const Mapping& mapping : readMappings()) {
        if (mapping.end <= mapping.start || mapping.residentKb == 0 ||
            !releasable(mapping.permissions, mapping.path, mapping.writtenKb)) {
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
