#include "MimeAppsList.h"

#include <QByteArrayView>

#include <optional>

namespace velkor::installer {

namespace {

constexpr char kDefaultsGroup[] = "Default Applications";

struct Line {
    qsizetype begin;
    qsizetype end;      // where the content ends: before its line end
    QByteArray ending;  // "\r\n", "\n", or nothing for a last line without one
};

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmedStart(QByteArrayView text) {
    while (!text.isEmpty() && isAsciiSpace(text.front())) {
        text = text.sliced(1);
    }
    return text;
}

QList<Line> splitLines(const QByteArray& list) {
    QList<Line> lines;
    qsizetype at = 0;
    while (at < list.size()) {
        const qsizetype lf = list.indexOf('\n', at);
        if (lf < 0) {
            lines.append({at, list.size(), {}});
            break;
        }
        const bool cr = lf > at && list.at(lf - 1) == '\r';
        lines.append({at, cr ? lf - 1 : lf, cr ? QByteArray("\r\n") : QByteArray("\n")});
        at = lf + 1;
    }
    return lines;
}

// The name a group header gives, else nothing. Blanks before "[" and blanks or tabs after "]"
// are accepted, as GLib accepts them.
std::optional<QByteArrayView> groupName(QByteArrayView content) {
    const QByteArrayView line = trimmedStart(content);
    const qsizetype close = line.indexOf(']');
    if (!line.startsWith('[') || close < 0) {
        return std::nullopt;
    }
    for (const char c : line.sliced(close + 1)) {
        if (c != ' ' && c != '\t') {
            return std::nullopt;
        }
    }
    return line.sliced(1, close - 1);
}

// The key of a key line, else empty (comments, blank lines, anything else).
QByteArrayView keyOf(QByteArrayView content) {
    const QByteArrayView line = trimmedStart(content);
    const qsizetype eq = line.indexOf('=');
    if (line.startsWith('#') || eq < 0) {
        return {};
    }
    QByteArrayView key = line.first(eq);
    while (!key.isEmpty() && isAsciiSpace(key.back())) {
        key.chop(1);
    }
    return key;
}

// One default as written: with a CR line end the value ends with ";", since a reader that keeps
// the CR then sees it after the list's separator rather than in the name.
QByteArray defaultLine(const QByteArray& type, const QByteArray& entry, const QByteArray& ending) {
    return type + '=' + entry + (ending.startsWith('\r') ? ";" : "") + ending;
}

}  // namespace

QByteArray MimeAppsList::withDefaults(const QByteArray& list, const QByteArray& entry,
                                      const QList<QByteArray>& types) {
    const QList<Line> lines = splitLines(list);
    QByteArray fileEnding("\n");
    for (const Line& line : lines) {
        if (!line.ending.isEmpty()) {
            fileEnding = line.ending;
            break;
        }
    }

    // The lines to replace; the first defaults group's last line that is not blank, after which
    // the types no group names go.
    QList<qsizetype> replaced;
    QList<QByteArray> named;
    std::optional<qsizetype> anchor;
    bool inDefaults = false;
    bool inFirstDefaults = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView content =
            QByteArrayView(list).sliced(lines[i].begin, lines[i].end - lines[i].begin);
        if (const std::optional<QByteArrayView> group = groupName(content)) {
            inDefaults = *group == QByteArrayView(kDefaultsGroup);
            inFirstDefaults = inDefaults && !anchor;
            if (inFirstDefaults) {
                anchor = i;
            }
            continue;
        }
        if (!inDefaults) {
            continue;
        }
        if (inFirstDefaults && !trimmedStart(content).isEmpty()) {
            anchor = i;
        }
        const QByteArrayView key = keyOf(content);
        for (const QByteArray& type : types) {
            if (key == type) {
                replaced.append(i);
                named.append(type);
            }
        }
    }

    QList<QByteArray> missing;
    for (const QByteArray& type : types) {
        if (!named.contains(type)) {
            missing.append(type);
        }
    }

    QByteArray out;
    out.reserve(list.size() + missing.size() * (entry.size() + 64) + 32);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const qsizetype at = replaced.indexOf(i);
        if (at >= 0) {
            out += defaultLine(named[at], entry, line.ending);
        } else {
            out += QByteArrayView(list).sliced(line.begin, line.end - line.begin);
            out += line.ending;
        }
        if (anchor == i && !missing.isEmpty()) {
            const QByteArray ending = line.ending.isEmpty() ? fileEnding : line.ending;
            if (line.ending.isEmpty()) {
                out += ending;
            }
            for (const QByteArray& type : missing) {
                out += defaultLine(type, entry, ending);
            }
        }
    }
    if (!anchor) {
        if (!out.isEmpty() && !out.endsWith('\n')) {
            out += fileEnding;
        }
        out += QByteArray("[") + kDefaultsGroup + "]" + fileEnding;
        for (const QByteArray& type : types) {
            out += defaultLine(type, entry, fileEnding);
        }
    }
    return out;
}

}  // namespace velkor::installer
