#pragma once

#include <QString>

namespace velkor::platform {

// An application bundle: a folder "<Name>.app" that holds the program "<Name>", its resources
// in "resources/", its string tables in "translations/" and its desktop entry "<Name>.desktop".
// A program that does not run from such a folder is its own bundle, named after the program,
// with its folder as the bundle folder. Values only; the file system is read on each call.
class Bundle {
public:
    static constexpr char kExtension[] = ".app";

    explicit Bundle(QString path);

    // The bundle of the running program.
    static Bundle mainBundle();

    // The bundle folder, without a trailing "/".
    const QString& bundlePath() const { return path_; }
    // The folder's name without ".app" (the bundle's name, also its program's name).
    QString bundleName() const;
    QString executablePath() const;
    QString resourcesPath() const;
    QString desktopEntryPath() const;
    // True when the folder holds its program as an executable file.
    bool hasExecutable() const;

    // "resources/<name>.<type>" when that file or folder exists; empty otherwise. A name or
    // type that would leave the resources folder finds nothing.
    QString pathForResource(const QString& name, const QString& type) const;

    // Points the program and the icon named in the desktop entry into this bundle, as they were
    // in the bundle the entry was written for (an entry that came with a copied bundle still
    // names the original's files). installedPath, when given, is the folder this bundle will be
    // moved to as a whole, and the entry names the files there instead. False when the entry
    // cannot be read or written back.
    bool relocateDesktopEntry(const QString& installedPath = QString()) const;

    // True when argument can stand in a desktop entry's Exec line as it is: it holds no blank,
    // quote, "%" or other character that would need quoting or escaping there. Simple openers
    // (xdg-open without a desktop) split Exec at blanks and take quotes literally, so they can
    // start a program only from such a path.
    static bool isPlainExecArgument(const QString& argument);

private:
    QString path_;
};

}  // namespace velkor::platform
