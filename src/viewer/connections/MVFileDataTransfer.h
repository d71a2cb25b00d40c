#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>

#include "FileServiceChannel.h"

namespace velkor::viewer {

class MVFileManager;

// The file service's data channel, opened by the command channel on the remote side's request.
// Its reading thread (processFileTransfer) receives files into the home folder, sends files from
// it, and answers create-folder, change-folder and list requests. Names are home-relative paths
// with "\" read as "/".
//
// A received file is written to a temporary file beside its target and takes the target's place
// only when its last byte has arrived and its writes, flush and close have all succeeded; a
// broken or failed transfer, or one a stop reached first, removes the temporary file and leaves
// the old content byte for byte. A stop cancels the writing at once: blocks still queued are
// dropped and a write the disk holds is not waited for beyond a moment. A transfer that cannot be
// read or opened (or names a path outside the home folder) ends the channel after its status byte;
// the command channel stays open. A file is sent exactly as long as it was when opened (a final
// link is followed, and the size request reports the same file's size); one that shrinks while it
// is sent, or whose content cannot be sent in full, ends the channel, so the remote side sees the
// channel end instead of a short content.
//
// Threads: see FileServiceChannel. A transfer blocks this channel's thread, never the command
// channel's.
class MVFileDataTransfer : public FileServiceChannel {
public:
    // The process-wide data channel, made thread-safely on first use and never destroyed.
    static MVFileDataTransfer& getInstance();

    MVFileDataTransfer();
    ~MVFileDataTransfer() override;

    // Logs "closeSocket=%d" and closes the descriptor; the current directory stays.
    void closeConnect() override;

    // Receives a file: 0 stored, -1 when the request could not be read, the file could not be
    // opened, or its content did not arrive or could not be written in full.
    int processFileWrite();
    // Sends a file: exactly the size it had when opened. -1 when the request could not be read,
    // the file could not be opened, it ended before that size (it shrank meanwhile) or its
    // content could not be sent in full (the stream may be cut mid-frame); else 0.
    int processFileRead();
    int processCreateDirectory();
    int processChangeDirectory();
    int processGetFileList();

    // Logs "fileTransferStatsuInfo = %@[%@]" and posts FILE_TRANSFER_STATUS (no object) with the
    // two values, on the calling thread.
    void fileTransferStatusInfo(const QVariant& status, const QVariant& detail) const;

protected:
    void noteEndpoint(const QString& address, int port, int serverNumber) override;
    void serve() override;
    void readerWakes() override;

private:
    class CurrentUpload;

    void processFileTransfer();
    int replyStatus(bool ok);

    MVFileManager& files;
    // The upload under way, cancelled by a stop (from the stopping thread) so that it never
    // replaces its target once the remote side may have seen it fail.
    std::mutex uploadMutex_;
    std::function<void()> cancelUpload_;  // guarded by uploadMutex_
    bool uploadCancelled_ = false;        // guarded by uploadMutex_
};

}  // namespace velkor::viewer
