#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velkor::viewer {

// Keeps the file service inside one folder (the served root): resolves the paths the remote side
// names the way the kernel would walk them, and removes folders without following links.
//
// Paths are local byte strings (the file system's encoding). Every call reads the disk at the
// moment of the call and takes no lock; callers that need a stable answer hold their own.
class ConfinedPath {
public:
    // Whether the last component of a path is a link to follow (opening, listing, changing
    // folder) or the item itself (deleting, renaming, replacing, which act on a link, not on
    // what it points to).
    enum class Last { Follow, Keep };

    // The absolute path that path leads to, walked component by component from "/": "." is
    // skipped, ".." goes one folder up (never above "/"), every symbolic link met on the way is
    // replaced by its target (at most 40 of them), and components that do not exist are taken
    // as they stand. With Last::Keep a final link is not replaced; a final "." or ".." is
    // always walked. Returns the result when it is root itself or lies below it, else nullopt.
    // root is resolved the same way first, so a root reached through a link still matches.
    // A root or path holding a NUL byte is refused.
    static std::optional<std::string> resolve(const std::string& root, const std::string& path,
                                              Last last);

    // root with every link in it resolved (root itself when it cannot be resolved).
    static std::string canonicalRoot(const std::string& root);

    // An item reached from root without following any link: its folder held open, for the *at
    // system calls, and its name in that folder ("." for root itself). What a request resolved
    // and checked is then what it acts on: a link swapped in on the way since makes reaching
    // it fail instead of leading elsewhere.
    class Held {
    public:
        Held(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
        ~Held();
        Held(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held& operator=(Held&& other) noexcept;

        int folder() const { return folder_; }
        const char* name() const { return name_.c_str(); }

    private:
        friend class ConfinedPath;
        int folder_;
        std::string name_;
    };

    // Reaches resolved, a result of resolve() with the same root, from root component by
    // component, never following a link. nullopt with errno set when a folder on the way is
    // missing, is no folder or is a link now, or when resolved does not lie within root.
    static std::optional<Held> hold(const std::string& root, const std::string& resolved);

    // How many nested folders one removal holds open at most (the item itself counted).
    static constexpr int kMaxRemoveDepth = 256;

    // Removes the item held: a file or a link is unlinked, a folder is emptied depth-first and
    // removed. Links inside are removed as links, never followed, and the walk never crosses
    // into what a link points to. False with errno set on the first failure; what was removed
    // before it stays removed. The walk holds one descriptor per folder level it is in, so it
    // enters no folder nested deeper than kMaxRemoveDepth: meeting one fails with ENAMETOOLONG,
    // and that folder and the folders holding it stay. The root itself is refused (EBUSY).
    static bool removeTree(const Held& item);

    // Whether the text holds a NUL byte, which every system call would take as its end.
    static bool holdsNul(const std::string& path);
};

}  // namespace velkor::viewer
