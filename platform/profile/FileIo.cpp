#include "platform/profile/FileIo.h"

#include "base/File.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile::detail {

namespace {

std::string callFailed(std::string_view call, int error) { return std::string(call) + ": " + std::strerror(error); }

// Asks the fault hook about one step; the errno to fail with, or 0.
int injected(FaultHook hook, WriteStep step) { return hook ? hook(step) : 0; }

// Removes the temporary file unless the rename has made it the settings file.
class TemporaryFile {
public:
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

constexpr std::size_t kTemporarySuffixLength = 6;

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string suffix;
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) suffix.push_back(kAlphabet[pick(generator)]);
    return suffix;
}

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

FileContents readWholeFile(const std::string& path) {
    FileContents contents;
    kv::FileRead read = kv::readWholeFile(path);
    if (read.error == ENOENT) return contents;
    if (!read.ok()) {
        contents.status = ReadStatus::Failed;
        contents.error = read.error == ENODEV ? "not a regular file" : callFailed("read", read.error);
        return contents;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) contents.mode = info.st_mode & 07777;
    contents.status = ReadStatus::Read;
    contents.text = std::move(read.content);
    return contents;
}

bool resolveWriteTarget(const std::string& path, std::string& target, std::string& error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = path;
        return true;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        error = "the link points to nothing (" + callFailed("realpath", errno) + ")";
        return false;
    }
    target = resolved;
    return true;
}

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

std::string lockFolder(const std::string& folder, UniqueFd& lock) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return callFailed("open " + folder, errno);
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) return callFailed("flock " + folder, errno);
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

std::string replaceFile(const std::string& path, std::string_view contents, mode_t mode, FaultHook hook) {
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
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return callFailed("open", errno);
        fd = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd.valid()) return callFailed("mkstemp", errno);
        named.emplace(pattern);
    }

    if (::fchmod(fd.get(), mode) != 0) return callFailed("fchmod", errno);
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
    if (int closeError = fd.close()) return callFailed("close", closeError);

    error = injected(hook, WriteStep::Rename);
    if (!error && ::rename(named->path().c_str(), path.c_str()) != 0) error = errno;
    if (error) return callFailed("rename", error);
    named->keep();

    // Makes the rename itself durable; a file system that cannot sync a folder still has the file.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) ::fsync(folderFd.get());
    return "";
}

}  // namespace profile::detail
