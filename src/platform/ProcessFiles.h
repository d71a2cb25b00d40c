#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::platform {

// What the kernel tells of a process, or of one of its threads, in /proc: the fields of its
// "stat" line that the programs and their tests look at, and the "Key: value" lines of its
// "status" (and of the files written like it, such as "smaps_rollup"). Files are read up to
// kMaxBytes; a process that ends while it is read gives nullopt. Values only; any thread.
class ProcessFiles {
public:
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    // Fields of a stat line: "pid (comm) state ppid pgrp ... utime stime ...".
    struct Stat {
        char state = '?';  // R running, S sleeping, D in a disk wait, Z ended, X dead, ...
        pid_t parent = 0;
        std::uint64_t userTicks = 0;  // processor time in clock ticks (sysconf(_SC_CLK_TCK))
        std::uint64_t systemTicks = 0;
    };

    // "/proc/<pid>/<file>", and "/proc/self/task/<tid>/<file>" for a thread of this process.
    static std::string processPath(pid_t pid, const char* file);
    static std::string threadPath(pid_t tid, const char* file);

    // The fields of a stat line. The program name between the parentheses may hold blanks and
    // ')', so the fields are counted from its last ')'. nullopt when the text is no such line.
    static std::optional<Stat> parseStat(std::string_view text);
    static std::optional<Stat> readStat(const std::string& path);

    // The number that follows "key:" at the start of a line (the count of "VmRSS:  1234 kB");
    // nullopt when no line has the key or its value is no number.
    static std::optional<std::uint64_t> parseValue(std::string_view text, std::string_view key);
    static std::optional<std::uint64_t> readValue(const std::string& path, std::string_view key);

    // The file's text, up to kMaxBytes; nullopt when it cannot be read.
    static std::optional<std::string> read(const std::string& path);
};

}  // namespace velkor::platform
