#pragma once

#include <QFile>
#include <QString>

#include <mutex>

namespace velkor::server_link {

// Plain-text log file writer of the session manager, "VadiduDedez.ovu" in the user's log folder.
// Every run starts with an empty file. Entries are "[yyyy-MM-dd HH:mm:ss] text" written back to
// back with no line end; characters outside ASCII are written as "?". Thread-safe: entries from
// different threads never interleave. When the file cannot be opened, "LogFileHandler is nil"
// goes to the system log once and entries are dropped.
class MVLog {
public:
    // The single log, made thread-safely on the first call (which opens the file).
    static MVLog& getInstance();

    // Opens (and empties) the log file. Public so tests can open a fresh one.
    MVLog();
    virtual ~MVLog();
    MVLog(const MVLog&) = delete;
    MVLog& operator=(const MVLog&) = delete;

    void log(const QString& text);

    // The text as ASCII bytes: every character outside ASCII becomes one "?".
    static QByteArray toAscii(const QString& text);

protected:
    // A log of another application: its file name in the user's log folder and the bytes that
    // end each entry (the viewer's log ends each with a newline).
    MVLog(const QString& fileName, const QByteArray& entryEnd);

private:
    std::mutex mutex;
    QFile logFileHandle;
    const QByteArray entryEnd;
};

}  // namespace velkor::server_link
