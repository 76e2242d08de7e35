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
    mode_t mode = 0;    // permission bits of an existing file
    std::string error;  // with Failed: which call failed and why
};

FileContents readWholeFile(const std::string& path);

// The file a write has to replace: `path` itself, or the file a link at `path` points to.
// Returns false with an error text when a link points nowhere.
bool resolveWriteTarget(const std::string& path, std::string& target, std::string& error);

// Creates `folder` and its missing parents with mode 0700; "" or an error text.
std::string createFolders(const std::string& folder);

// Takes an exclusive lock on `folder` (flock on the folder itself, so no lock file is left),
// held while `lock` lives; waits for other writers. "" or an error text.
std::string lockFolder(const std::string& folder, UniqueFd& lock);

// Removes temporaries that a killed writer left beside `path`. Call only under the folder's lock.
void removeStaleTemporaries(const std::string& path);

// Replaces `path` by a file holding `contents`: an unnamed file in the same folder is written,
// synced, linked under a temporary name and renamed over it. `mode` is given to the new file. "" or an error text
// naming the failed call; on failure nothing of the temporary file is left and `path` is unchanged.
std::string replaceFile(const std::string& path, std::string_view contents, mode_t mode, FaultHook hook);

std::string parentFolder(const std::string& path);
std::string fileNameOf(const std::string& path);

}  // namespace profile::detail
