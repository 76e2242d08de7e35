#include "platform/profile/FileIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile::detail {

namespace {

std::string callFailed(std::string_view call, int error) {
    return std::string(call) + ": " + std::strerror(error);
}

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

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

FileContents readWholeFile(const std::string& path) {
    FileContents contents;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return contents;
        contents.status = ReadStatus::Failed;
        contents.error = callFailed("open", errno);
        return contents;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        contents.status = ReadStatus::Failed;
        contents.error = callFailed("fstat", errno);
        return contents;
    }
    if (!S_ISREG(info.st_mode)) {
        contents.status = ReadStatus::Failed;
        contents.error = "not a regular file";
        return contents;
    }
    contents.mode = info.st_mode & 07777;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            contents.status = ReadStatus::Failed;
            contents.error = callFailed("read", errno);
            contents.text.clear();
            return contents;
        }
        if (got == 0) break;
        contents.text.append(chunk, static_cast<std::size_t>(got));
    }
    contents.status = ReadStatus::Read;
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

std::string replaceFile(const std::string& path, std::string_view contents, mode_t mode, FaultHook hook) {
    const std::string folder = parentFolder(path);
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    // A dot name beside the file: same file system, so the rename is atomic.
    std::string pattern = folder + "/." + name + ".XXXXXX";
    if (int error = injected(hook, WriteStep::CreateTemporary)) return callFailed("mkstemp", error);
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return callFailed("mkstemp", errno);
    TemporaryFile temporary(pattern);

    if (::fchmod(fd.get(), mode) != 0) return callFailed("fchmod", errno);
    int error = injected(hook, WriteStep::Write);
    if (!error) error = writeAll(fd.get(), contents);
    if (error) return callFailed("write", error);
    error = injected(hook, WriteStep::Sync);
    if (!error && ::fsync(fd.get()) != 0) error = errno;
    if (error) return callFailed("fsync", error);
    if (int closeError = fd.close()) return callFailed("close", closeError);

    error = injected(hook, WriteStep::Rename);
    if (!error && ::rename(temporary.path().c_str(), path.c_str()) != 0) error = errno;
    if (error) return callFailed("rename", error);
    temporary.keep();

    // Makes the rename itself durable; a file system that cannot sync a folder still has the file.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) ::fsync(folderFd.get());
    return "";
}

}  // namespace profile::detail
