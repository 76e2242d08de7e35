// SPDX-License-Identifier: MIT
#pragma once
// File access of platform/profile: whole-file reads and atomic replacement. Private to the folder.

#include "base/UniqueFd.h"
#include "platform/profile/Profile.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace profile::detail {

using kv::UniqueFd;

enum class ReadStatus { Read, Missing, Failed };

struct FileContents {
    ReadStatus status = ReadStatus::Missing;
    std::string text;
    mode_t mode = 0;  // permission bits of an existing file
    uid_t owner = 0;
    gid_t group = 0;
    std::string error;  // with Failed: which call failed and why
};

// Reads a regular file. With `followLink` false a link at `path` fails (ELOOP) instead of being read.
FileContents readWholeFile(const std::string& path, bool followLink = true);

// The file a write has to replace: `path` itself, or the file a link at `path` points to. A link
// is followed only when it and the folder holding it belong to this user (root counts as owning
// nothing of anyone else's); anyone else who can write that folder could point it at any file.
// Returns false with an error text when a link points nowhere or may not be followed.
bool resolveWriteTarget(const std::string& path, std::string& target, std::string& error);

// "name (uid N)" of a user, or "uid N" when the system has no name for it.
std::string userName(uid_t uid);

// Creates `folder` and its missing parents with mode 0700; "" or an error text.
std::string createFolders(const std::string& folder);

// Takes an exclusive lock on `folder` (flock on the folder itself, so no lock file is left),
// held while `lock` lives. Waits for other writers up to `patience`, letting the host process its
// events meanwhile; then fails naming the lock and, when the system tells, the program holding it.
// "" or an error text.
std::string lockFolder(const std::string& folder, UniqueFd& lock, int patienceMs);

// Who holds a lock on the file `fd` refers to: "program NAME (pid N)", or "" when unknown.
std::string lockHolder(int fd);

// Removes temporaries that a killed writer left beside `path`. Call only under the folder's lock.
void removeStaleTemporaries(const std::string& path);

// Replaces `path` by a file holding `contents`: an unnamed file in the same folder is written,
// synced, linked under a temporary name and renamed over it. `mode` is given to the new file, and
// `owner` and `group` when they are not -1 (a run as root saving into someone else's folder). "" or an
// error text naming the failed call; on failure nothing of the temporary file is left and `path` is unchanged.
struct Ownership {
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
};
std::string replaceFile(const std::string& path, std::string_view contents, mode_t mode, Ownership ownership,
                        FaultHook hook);

std::string parentFolder(const std::string& path);
std::string fileNameOf(const std::string& path);

}  // namespace profile::detail
