#pragma once

#include <QByteArray>
#include <QList>

namespace velkor::installer {

// The desktop's list of default applications (mimeapps.list) as the user keeps it: edited as
// bytes, so that whatever else the file holds (bytes that are not UTF-8, a byte-order mark, CRLF
// line ends, comments, lines no reader understands) stays byte for byte and in its order.
//
// Groups are read as GLib reads them: a CR before LF is not part of the line, a header may have
// blanks before it and blanks or tabs after its "]", and a group may appear more than once.
// Values only.
class MimeAppsList {
public:
    // The list with entry as the default for each of types: every line of a "[Default
    // Applications]" group whose key is one of them is replaced, in its place; a type that no
    // such group names is added to the first one; a group is added at the end when there is
    // none. A written line starts at the line's start and keeps the line end of its neighbour.
    // After a CR line end the value ends with ";", which keeps the CR out of the name for readers
    // that do not drop it. Applied to its own result, gives that result again.
    static QByteArray withDefaults(const QByteArray& list, const QByteArray& entry,
                                   const QList<QByteArray>& types);
};

}  // namespace velkor::installer
