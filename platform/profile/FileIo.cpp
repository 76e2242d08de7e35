// SPDX-License-Identifier: MIT
#include "platform/profile/FileIo.h"

#include "base/Clock.h"
#include "base/EventPump.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace profile::detail {

namespace {

// Turns an errno into "call: message" text for the error strings returned below.
std::string callFailed(std::string_view call, int error) { return std::string(call) + ": " + std::strerror(error); }

// Asks the fault hook about one step; the errno to fail with, or 0.
int injected(FaultHook hook, WriteStep step) { return hook ? hook(step) : 0; }

// Removes the temporary file unless the rename has made it the settings file.
class TemporaryFile {
public:
    // Owns a named temporary file and unlinks it on destruction unless keep() was called after the
    // rename.
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_kept) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    bool m_kept = false;
};

// Six matches the "XXXXXX" that mkostemp replaces, and isTemporaryName checks this same length.
constexpr std::size_t kTemporarySuffixLength = 6;

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded once per process and shared by every call.
    static std::mt19937 generator{std::random_device{}()};
    // The upper bound subtracts the terminating NUL as well, so indices run from 0 to 61 over 62
    // letters and digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix;
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) suffix.push_back(kAlphabet[pick(generator)]);
    return suffix;
}

// Loops because write may take only part of the data. EINTR retries; any other error returns its
// errno, and success returns 0.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A missing file is not an error: the contents come back without text, error or Read status. With
// followLink off, O_NOFOLLOW turns a link into ELOOP.
FileContents readWholeFile(const std::string& path, bool followLink) {
    FileContents contents;
    auto failed = [&](std::string error) {
        contents.status = ReadStatus::Failed;
        contents.error = std::move(error);
        return contents;
    };
    // O_NONBLOCK: a FIFO planted in the file's place must not stall the program.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) {
        if (errno == ENOENT) return contents;
        if (errno == ELOOP && !followLink) return failed("it is a link, which is not followed here");
        return failed(callFailed("open", errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failed(callFailed("fstat", errno));
    if (!S_ISREG(info.st_mode)) return failed("not a regular file");
    // Keeps the permission, set-id and sticky bits and drops the file type.
    contents.mode = info.st_mode & 07777;
    contents.owner = info.st_uid;
    contents.group = info.st_gid;
    char buffer[65536];
    // Reads until read returns 0. A FIFO was already refused above, so O_NONBLOCK does not cut a
    // regular file short.
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failed(callFailed("read", errno));
        }
        if (got == 0) break;
        contents.text.append(buffer, static_cast<std::size_t>(got));
    }
    contents.status = ReadStatus::Read;
    return contents;
}

// The buffer size comes from sysconf, or 16384 when there is no limit. The result reads "name (uid
// 1000)", or just "uid 1000" when there is no entry.
std::string userName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    const std::string number = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name) + " (" + number + ")";
    return number;
}

bool resolveWriteTarget(const std::string& path, std::string& target, std::string& error) {
    // Link by link, so that a link further down a chain is held to the same rule as the first.
    target = path;
    // A path that does not exist, or is not a link, is returned as the target. Every hop requires
    // both the link and its folder to belong to the effective user, and the loop gives up on the
    // 41st link.
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        if (hops == 40) {
            error = "the link " + path + " leads through too many links";
            return false;
        }
        const std::string folder = parentFolder(target);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0) {
            error = callFailed("stat " + folder, errno);
            return false;
        }
        const uid_t me = ::geteuid();
        if (info.st_uid != me || folderInfo.st_uid != me) {
            const bool linkIsMine = info.st_uid == me;
            error = "the link " + target + " is not followed: " +
                    (linkIsMine ? "its folder belongs to " + userName(folderInfo.st_uid)
                                : "it belongs to " + userName(info.st_uid)) +
                    ", and a link is followed only when it and its folder are yours; replace the link by the file "
                    "itself or save elsewhere (KORVID_CONFIG_DIR)";
            return false;
        }
        std::string destination(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), destination.data(), destination.size());
        if (length < 0) {
            error = callFailed("readlink " + target, errno);
            return false;
        }
        // readlink does not terminate its result, so the string is cut to the returned length. A
        // relative destination such as "../b" is joined to the link's folder, giving
        // "/home/u/conf/../b".
        destination.resize(static_cast<std::size_t>(length));
        target = destination.front() == '/' ? destination : folder + "/" + destination;
        struct stat end {};
        // A link whose end does not exist is refused instead of creating a file there.
        if (::stat(target.c_str(), &end) != 0) {
            error = "the link points to nothing (" + callFailed("stat " + target, errno) + ")";
            return false;
        }
    }
}

// Creates the parents first through recursion, which stops at "/" or "." where the parent equals
// the folder. EEXIST is accepted in case another process created a folder meanwhile. It returns ""
// on success and a message otherwise.
std::string createFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? "" : folder + " is not a folder";
    const std::string parent = parentFolder(folder);
    if (parent != folder) {
        if (std::string error = createFolders(parent); !error.empty()) return error;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return callFailed("mkdir " + folder, errno);
    return "";
}

std::string lockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "";
    // Lines of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (major:minor in hex).
    std::ifstream locks("/proc/locks");
    std::string line;
    char wanted[64];
    // Matches the field as /proc/locks prints it, for example " 08:01:5678 ". Lines with "->" list
    // waiting requests, not the holder.
    std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    while (std::getline(locks, line)) {
        const auto at = line.find(wanted);
        if (at == std::string::npos || line.find("->") != std::string::npos) continue;
        // The pid is the word just before the match. For "1: FLOCK  ADVISORY  WRITE 1234
        // 08:01:5678 0 EOF", pidEnd is the '4', pidStart is the space before it, and pid is
        // "1234". The caller's own pid is skipped.
        const auto pidEnd = line.find_last_not_of(' ', at);
        const auto pidStart = line.find_last_of(' ', pidEnd);
        const std::string pid = line.substr(pidStart + 1, pidEnd - pidStart);
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || ::atoi(pid.c_str()) == getpid())
            continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return name.empty() ? "pid " + pid : "program " + name + " (pid " + pid + ")";
    }
    return "";
}

std::string lockFolder(const std::string& folder, UniqueFd& lock, int patienceMs) {
    // The lock is an advisory flock on the folder itself and lasts as long as the descriptor moved
    // into lock stays open.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return callFailed("open " + folder, errno);
    const std::uint32_t start = kv::tickCount();
    // Polls every 20 ms and keeps processing the program's events while waiting. After patienceMs
    // it returns a message naming the holder when /proc/locks shows one.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return callFailed("flock " + folder, errno);
        if (kv::ticksSince(start) >= static_cast<std::uint32_t>(patienceMs)) {
            const std::string holder = lockHolder(fd.get());
            return "the lock on the folder " + folder + " is still held by " +
                   (holder.empty() ? std::string("another program") : holder) + " after " + std::to_string(patienceMs) +
                   " ms; try again once it has finished";
        }
        kv::processEvents();
        kv::sleepMs(20);
    }
    lock = std::move(fd);
    return "";
}

bool isTemporaryName(std::string_view entry, std::string_view fileName) {
    // ".<name>." followed by the six characters mkstemp puts in place of "XXXXXX".
    if (entry.size() != fileName.size() + 2 + kTemporarySuffixLength) return false;
    if (entry.front() != '.' || entry.substr(1, fileName.size()) != fileName || entry[fileName.size() + 1] != '.')
        return false;
    for (char c : entry.substr(fileName.size() + 2))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Unreadable folders are ignored. lstat keeps links and folders with matching names from being
// removed; only regular files are unlinked.
void removeStaleTemporaries(const std::string& path) {
    const std::string folder = parentFolder(path);
    const std::string name = fileNameOf(path);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name, name)) continue;
        const std::string stale = folder + "/" + entry->d_name;
        struct stat info {};
        if (::lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(stale.c_str());
    }
    ::closedir(listing);
}

// Returns "" on success or a message naming the failed call. The settings file is replaced only by
// the final rename.
std::string replaceFile(const std::string& path, std::string_view contents, mode_t mode, Ownership ownership,
                        FaultHook hook) {
    const std::string folder = parentFolder(path);
    const std::string name = fileNameOf(path);

    // The new contents go into a file without a name, so a process killed while writing leaves
    // nothing behind; the name exists only for the moment between link and rename. File systems
    // without unnamed files get a named one that is removed on failure.
    std::string pattern = folder + "/." + name + "." + std::string(kTemporarySuffixLength, 'X');
    if (int error = injected(hook, WriteStep::CreateTemporary)) return callFailed("open", error);
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    std::optional<TemporaryFile> named;
    if (!fd.valid()) {
        // Only these errors mean that unnamed files are unsupported; any other open failure is
        // reported.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return callFailed("open", errno);
        fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd.valid()) return callFailed("mkstemp", errno);
        named.emplace(pattern);
    }

    // An owner and group of -1 both mean keep the creator's, and then fchown is skipped. The mode
    // is set afterwards, since a change of owner can clear set-id bits.
    if ((ownership.owner != static_cast<uid_t>(-1) || ownership.group != static_cast<gid_t>(-1)) &&
        ::fchown(fd.get(), ownership.owner, ownership.group) != 0)
        return callFailed("fchown", errno);
    if (::fchmod(fd.get(), mode) != 0) return callFailed("fchmod", errno);
    // Before each real step the hook may return an errno, which is reported exactly as a failure
    // of that step.
    int error = injected(hook, WriteStep::Write);
    if (!error) error = writeAll(fd.get(), contents);
    if (error) return callFailed("write", error);
    error = injected(hook, WriteStep::Sync);
    if (!error && ::fsync(fd.get()) != 0) error = errno;
    if (error) return callFailed("fsync", error);

    if (!named) {
        // Linking needs a name that is free; the six random characters come from mkstemp's rule.
        std::string procPath = "/proc/self/fd/" + std::to_string(fd.get());
        for (int attempt = 0;; ++attempt) {
            pattern = folder + "/." + name + "." + randomSuffix();
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            if (errno != EEXIST || attempt == 100) return callFailed("linkat", errno);
        }
        named.emplace(pattern);
    }
    // A write error can surface only at close, so close is checked before the file can replace the
    // old one.
    if (int closeError = fd.close()) return callFailed("close", closeError);

    error = injected(hook, WriteStep::Rename);
    // rename replaces the old file in one step. keep() follows only on success, so any earlier
    // return unlinks the named temporary.
    if (!error && ::rename(named->path().c_str(), path.c_str()) != 0) error = errno;
    if (error) return callFailed("rename", error);
    named->keep();

    // Makes the rename itself durable; a file system that cannot sync a folder still has the file.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder sync result is ignored; the file is already in place.
    if (folderFd.valid()) ::fsync(folderFd.get());
    return "";
}

}  // namespace profile::detail
