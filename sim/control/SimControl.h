#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/LoopbackServer.h"

namespace velkor::sim {

// One control line after its command word.
struct ControlLine {
    std::vector<std::string> args;  // the words after the command word, split at blanks
    std::string rest;               // the text after the command word, blanks at both ends cut
};

// The line-based control interface of velkor-sim: one command per line, on standard input (run)
// and on an optional loopback TCP control port (start). Each command answers exactly one line
// that starts with "ok" or "error"; "help" sends information lines starting with "#" (each
// command with its arguments and meaning) before its answer line.
//
// Threads: commands are executed one at a time under one lock, on the thread that read their line
// (the run caller, or one thread per control-port client). Handlers must not call execute. The
// control port's threads are owned here: stop() (also run by the destructor) shuts their sockets
// down and joins them.
class SimControl {
public:
    using Handler = std::function<std::string(const ControlLine&)>;

    SimControl();
    ~SimControl();
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    // Adds or replaces the handler of a command word. "help" and "quit" are built in.
    void registerCommand(const std::string& word, Handler handler);

    // Runs one control line and returns its answer line (no line end). An empty line answers
    // "ok"; an unknown word "error unknown command <word>"; a handler answer that starts with
    // neither "ok" nor "error" is given "ok " in front.
    std::string execute(std::string_view line);

    // Listens for control clients on 127.0.0.1 (0 = ephemeral). Returns the bound port, 0 when
    // the port cannot be bound.
    std::uint16_t start(std::uint16_t port);
    void stop();

    // Serves lines read from the descriptor, answering each on out, until "quit" arrives from any
    // source or the input ends. Blocks the calling thread.
    void run(int inputFd, std::FILE* out);

    bool quitRequested() const { return quit_.load(); }
    // Ends run() from another thread, as "quit" does. Async-signal-safe.
    void requestQuit();
    // From now on SIGTERM and SIGINT end run() as "quit" does, so the owner stops its peers and
    // their desktop (and removes what they made) instead of dying with them. For the one control
    // object of a program; its destructor gives the signals back their default action.
    void quitOnTerminationSignals();

    static std::string ok(std::string_view detail = {});
    static std::string error(std::string_view detail);
    // A control word that is a whole decimal number (a sign allowed) within long; false otherwise.
    static bool parseInt(const std::string& text, long& value);

private:
    static constexpr int kListenBacklog = 8;

    void serveClient(int fd);

    std::mutex executeMutex_;
    std::map<std::string, Handler> handlers_;

    std::atomic<bool> quit_{false};
    int wakePipe_[2] = {-1, -1};

    LoopbackServer listener_{kListenBacklog};
};

}  // namespace velkor::sim
