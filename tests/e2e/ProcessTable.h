#pragma once

#include <sys/types.h>

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <optional>
#include <string>

#include "platform/ProcessFiles.h"

namespace velkor::test {

// The processes of this machine as /proc shows them, for finding the programs a road started
// (by the folder they run from) and checking that none is left.
class ProcessTable {
public:
    // Live processes whose program file or working folder lies inside folder (none when the
    // folder does not exist); ended processes that wait to be reaped (zombies) are not counted.
    static QList<pid_t> runningFrom(const QString& folder) {
        QList<pid_t> found;
        // A folder that does not exist has no canonical path; "/" would name every process.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty()) {
            return found;
        }
        const QString prefix = canonical + '/';
        const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool numeric = false;
            const pid_t pid = entry.toInt(&numeric);
            if (!numeric || !isLive(pid)) {
                continue;
            }
            const QString exe = QFileInfo("/proc/" + entry + "/exe").symLinkTarget();
            const QString cwd = QFileInfo("/proc/" + entry + "/cwd").symLinkTarget();
            if ((exe + '/').startsWith(prefix) || (cwd + '/').startsWith(prefix)) {
                found.append(pid);
            }
        }
        return found;
    }

    // "pid program" of each process, one a line, for failure messages.
    static std::string describe(const QList<pid_t>& pids) {
        std::string text;
        for (pid_t pid : pids) {
            text +=
                std::to_string(pid) + " " +
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().toStdString() +
                "\n";
        }
        return text;
    }

    // The process exists and has not ended.
    static bool isLive(pid_t pid) {
        using platform::ProcessFiles;
        const std::optional<ProcessFiles::Stat> stat =
            ProcessFiles::readStat(ProcessFiles::processPath(pid, "stat"));
        return stat && stat->state != 'Z' && stat->state != 'X';
    }
};

}  // namespace velkor::test
