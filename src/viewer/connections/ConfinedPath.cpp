#include "ConfinedPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor::viewer {
namespace {

// The kernel's own limit on links met while walking one path.
constexpr int kMaxLinks = 40;

void pushComponents(std::deque<std::string>& out, const std::string& path, bool front) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const std::string::size_type slash = path.find('/', start);
        const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (front) {
        out.insert(out.begin(), parts.begin(), parts.end());
    } else {
        out.insert(out.end(), parts.begin(), parts.end());
    }
}

void goUp(std::string& current) {
    const std::string::size_type slash = current.rfind('/');
    current.resize(slash == std::string::npos ? 0 : slash);
}

std::optional<std::string> readLink(const std::string& path) {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < buf.size()) {
            return std::string(buf.data(), static_cast<std::size_t>(n));
        }
        buf.resize(buf.size() * 2);
    }
}

// Walks path from "/"; current is kept without a trailing slash ("" stands for "/").
std::optional<std::string> walk(const std::string& path, ConfinedPath::Last last) {
    std::deque<std::string> pending;
    pushComponents(pending, path, false);
    std::string current;
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            goUp(current);
            continue;
        }
        std::string next = current + "/" + part;
        if (pending.empty() && last == ConfinedPath::Last::Keep) {
            current = std::move(next);
            break;
        }
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                return std::nullopt;
            }
            const std::optional<std::string> target = readLink(next);
            if (!target) {
                return std::nullopt;
            }
            if (!target->empty() && target->front() == '/') {
                current.clear();
            }
            pushComponents(pending, *target, true);
            continue;
        }
        current = std::move(next);
    }
    return current.empty() ? std::string("/") : current;
}

bool isWithin(const std::string& root, const std::string& path) {
    if (root == "/") {
        return true;
    }
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// held: the folders this removal already has open above the item.
bool removeAt(int parent, const char* name, int held) {
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlinkat(parent, name, 0) == 0;
    }
    // The remote side can nest folders without end by renames: unbounded, the walk would take
    // every descriptor the viewer may open.
    if (held >= ConfinedPath::kMaxRemoveDepth) {
        errno = ENAMETOOLONG;
        return false;
    }
    // O_NOFOLLOW: if the folder was swapped for a link since the check, opening fails instead
    // of walking into the link's target.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") {
            children.push_back(child);
        }
    }
    bool ok = true;
    for (const std::string& child : children) {
        if (!removeAt(::dirfd(dir), child.c_str(), held + 1)) {
            ok = false;
            break;
        }
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return ok && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::string ConfinedPath::canonicalRoot(const std::string& root) {
    if (holdsNul(root)) {
        return root;
    }
    char* resolved = ::realpath(root.c_str(), nullptr);
    if (resolved == nullptr) {
        return root;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool ConfinedPath::holdsNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

std::optional<std::string> ConfinedPath::resolve(const std::string& root, const std::string& path,
                                                 Last last) {
    // A system call would read such a path only up to its NUL, so the text checked here would
    // not be the text acted on.
    if (holdsNul(root) || holdsNul(path)) {
        return std::nullopt;
    }
    const std::string base = canonicalRoot(root);
    std::optional<std::string> result = walk(path, last);
    if (!result || !isWithin(base, *result)) {
        return std::nullopt;
    }
    return result;
}

ConfinedPath::Held::~Held() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

ConfinedPath::Held::Held(Held&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}

ConfinedPath::Held& ConfinedPath::Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        if (folder_ >= 0) {
            ::close(folder_);
        }
        folder_ = std::exchange(other.folder_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

std::optional<ConfinedPath::Held> ConfinedPath::hold(const std::string& root,
                                                     const std::string& resolved) {
    const std::string base = canonicalRoot(root);
    if (holdsNul(root) || holdsNul(resolved) || !isWithin(base, resolved)) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::deque<std::string> parts;
    pushComponents(parts, base == "/" ? resolved : resolved.substr(base.size()), false);
    // O_PATH: a folder the user may search but not read is passed through as the kernel would.
    int folder = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return std::nullopt;
    }
    Held held(folder, parts.empty() ? std::string(".") : parts.back());
    if (!parts.empty()) {
        parts.pop_back();
    }
    for (const std::string& part : parts) {
        // resolve() leaves no "." or ".." and no link on the way: any link here is new.
        const int next =
            ::openat(held.folder_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return std::nullopt;
        }
        ::close(std::exchange(held.folder_, next));
    }
    return held;
}

bool ConfinedPath::removeTree(const Held& item) {
    // root itself: removing "." would empty it and then fail.
    if (std::string_view(item.name()) == ".") {
        errno = EBUSY;
        return false;
    }
    return removeAt(item.folder(), item.name(), 0);
}

}  // namespace velkor::viewer
