#pragma once

#include "server_link/MVLog.h"

namespace velkor::viewer {

// The viewer's log file, "DazedaZorire.vov" in the user's log folder: the session manager's log
// writer with one entry per line ("[yyyy-MM-dd HH:mm:ss] text" and a newline). Every run starts
// with an empty file. Thread-safe.
class MVLog : public server_link::MVLog {
public:
    // The viewer's single log, made thread-safely on the first call (which opens the file).
    static MVLog& getInstance();

    // Opens (and empties) the log file. Public so tests can open a fresh one.
    MVLog();
};

}  // namespace velkor::viewer
