#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "FileServiceChannel.h"

namespace velkor::viewer {

class MVFileManager;

// MVDefaults key under which the desktop controller leaves the relay address for the file
// service.
inline constexpr char kAPServerIPKey[] = "APServerIP";

// The file service's command channel. Once joined, its reading thread (readSocketThread) reads
// one opcode at a time from the remote side, performs it on the file model and writes the reply
// (one frame; the desktop and document path replies are two), and opens the data channel when
// asked. It sends nothing but replies.
//
// Threads: see FileServiceChannel. The data channel is connected on this channel's reading
// thread, which reads no further request meanwhile. While a connection is served, a second
// thread of the channel removes the temporary files of uploads that a killed viewer left
// (once per home folder that was swept to its end); it gives up when the serving ends or a stop
// begins. Neither the serving nor a stop waits for it (a look at a dead network mount may not
// return): it is joined by the next serving once it has ended, or by the destructor.
class MVNetworkManager : public FileServiceChannel {
public:
    // The process-wide command channel, made thread-safely on first use and never destroyed.
    static MVNetworkManager& getInstance();

    MVNetworkManager();
    ~MVNetworkManager() override;

    // Closes the descriptor and, in every case, sets the file model's current directory to "/".
    void closeConnect() override;

    // Writes the text to the console log as "[%@]". Safe from any thread.
    static void anyLog(const QString& text);
    // Logs "fileTransferStatsuInfo = %@[%@]".
    void fileTransferStatusInfo(const QString& status, const QString& detail) const;

    // The relay endpoint of the last connect: the MVDefaults value of APServerIP, the port and
    // the server number given.
    QString apServerAddress() const { return apServerAddress_; }
    int apServerPort() const { return apServerPort_; }
    int apServerNumber() const { return apServerNumber_; }

    // Request handlers; each reads its request's fields and writes its reply. 0, or -1 after a
    // failed read or write (the loop goes on either way).
    int processCreateDirectory();
    int processDirectoryRename();
    int processDeleteDirectory();
    int processDeleteFile();
    int processChangeDirectory();
    int processGetTotalSpace();
    int processGetRemainSpace();
    int processGetCurrentPath();
    int processGetFileList();
    int processGetDriveList();
    int processGetFileSize();
    int processOpenDataConnection(const QString& address, int port);
    int processOpenFileForWrite();
    int processOpenFileForRead();
    int processGetFileList2();
    int processGetDesktopPath();
    int processGetDocumentPath();
    // The old and the new name of a rename request, or nullopt when a read failed.
    std::optional<std::pair<QString, QString>> getRenameDirectory();

    // Waits for the sweep to end; for a destructor, after stopReading. A subclass that
    // overrides removeAbandonedTransfers calls it in its own destructor.
    void endSweep();

protected:
    // The sweep's work, on the sweeping thread: MVFileManager::removeAbandonedTransfers. A
    // subclass that overrides it stops reading and ends the sweep in its own destructor, before
    // it is gone.
    virtual int removeAbandonedTransfers(const std::function<bool()>& stopping);

    void noteEndpoint(const QString& address, int port, int serverNumber) override;
    void joinHeaderSent(int serverNumber) override;
    void servingStarts() override;
    void serve() override;
    // The data channel's connects are held while this channel's reader is stopped: the reader
    // may be connecting it.
    void readerStopBegins() override;
    void readerStopEnds() override;

private:
    void readSocketThread();
    int replyStatus(bool ok);
    int processPath(const QByteArray& path);

    // What the sweeping thread shares with the serving that started it.
    struct Sweep {
        std::atomic<bool> served{false};  // that serving has ended: the sweep gives up
        std::atomic<bool> ended{false};
    };
    QString sweptHome();

    MVFileManager& files;
    // The last sweep and its thread; used by the reading thread and the destructor only.
    std::shared_ptr<Sweep> sweep_;
    std::thread sweeping_;
    std::mutex sweptMutex_;
    QString sweptHome_;  // the home folder last swept to its end; guarded by sweptMutex_
    QString apServerAddress_;
    int apServerPort_ = 0;
    int apServerNumber_ = 0;
};

}  // namespace velkor::viewer
