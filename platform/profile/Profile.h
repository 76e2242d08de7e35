// SPDX-License-Identifier: MIT
#pragma once
// INI settings files, read and written one key at a time with no cache: every call goes to the
// file. The dialect is the lenient one hand-edited settings files rely on:
// - section and key names compare without regard to ASCII letter case;
// - blanks (space, tab) around names, around "=" and around values are ignored;
// - a value enclosed in a matching pair of double or single quotes is read without them;
// - lines starting with ";" are comments; comments, blank lines, unknown lines and other sections
//   are kept as they are when a key is written;
// - the first section of a name and the first key of a name in it count;
// - CR LF and LF line ends are both read; a written file keeps the line end it had.
//
// Writing replaces the whole file atomically (an unnamed file in the same folder, fsync, link,
// rename), so a crash or a full disk leaves either the old or the new file, never a mix, and a
// killed writer leaves no copy behind. Writers in several processes take turns: each holds a lock
// on the file's folder from reading the file to renaming the new one, so no key is lost; a writer
// waits for that lock a few seconds at most. A new file gets mode 0600; a replaced file keeps its
// mode, except that a write of a secret leaves the file 0600 and owned by the writer (a file of
// another user is refused then). A link to a settings file is followed, so the link stays a link,
// but only when the link and the folder holding it belong to the writer. Run as root, a write into
// another user's folder keeps that user as the file's owner.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace profile {

// Copies the value of `key` in `section` of `file` into `buffer`, or `defaultValue` when the file,
// the section or the key is missing (or the file cannot be read). At most buffer.size() - 1
// characters are copied, followed by a NUL; returns the number of characters copied.
std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::span<char> buffer);

// The whole value of `key` in `section` of `file`; nullopt when the file (or a readable one),
// the section or the key is missing.
std::optional<std::string> readValue(const std::string& file, std::string_view section, std::string_view key);

// Copies every line of `section` except comments and blank lines into `buffer`, each followed by
// a NUL, and a second NUL after the last: key lines as "name=value" with the blanks around name
// and value removed (quotes kept), other lines as they stand without surrounding blanks. Returns
// the number of characters copied without the final NUL. When the lines do not fit, they are cut
// after buffer.size() - 2 characters, followed by two NULs, and that count is returned.
std::size_t readSection(const std::string& file, std::string_view section, std::span<char> buffer);

// The key lines of `section` as name and value, values as readString gives them.
using Entry = std::pair<std::string, std::string>;
std::vector<Entry> readEntries(const std::string& file, std::string_view section);

// The names of the file's sections, in file order (the first of a name counts); empty when the
// file is missing or cannot be read.
std::vector<std::string> readSectionNames(const std::string& file);

enum class MissingFolder {
    Fail,    // a missing folder is a failed write, like any other
    Create,  // the folder (and its parents) are created with mode 0700
};

// Whether a write puts a secret (a password) into the file.
enum class Secrecy { Plain, Secret };

struct WriteResult {
    bool ok = false;
    std::string error;   // what failed and why; "" when ok
    std::string reason;  // only why, naming neither the key nor the file; "" when ok
};

// Writes (creates or replaces) `key` in `section` of `file`, creating the file and the section
// when they are missing. A value that would not read back as written (blanks at either end, or
// enclosed in a matching pair of quotes) is stored in double quotes so that it does. Refuses
// names and values that cannot stand on one line of the file. On failure the file is unchanged.
WriteResult writeString(const std::string& file, std::string_view section, std::string_view key, std::string_view value,
                        MissingFolder folder = MissingFolder::Fail, Secrecy secrecy = Secrecy::Plain);

// Several keys of one section written in one go, under one lock and one replacement of the file:
// another writer sees all of them or none. A change without a value removes the key. A file that
// does not exist and would get nothing is not created. The first refused key refuses them all.
struct Change {
    std::string key;
    std::optional<std::string> value;  // nothing: remove the key
};
WriteResult writeEntries(const std::string& file, std::string_view section, std::span<const Change> changes,
                         MissingFolder folder = MissingFolder::Fail, Secrecy secrecy = Secrecy::Plain);

// Why `file` cannot be read, as "Cannot read the settings file F: why"; "" when it can be read or
// does not exist. The reading functions treat such a file as empty, so callers say so with this.
std::string readProblem(const std::string& file);

// How long a write waits for another writer's lock before it fails (milliseconds).
inline constexpr int kLockPatienceMs = 5000;

// Test seam for faults that cannot be provoked on a real disk (a full disk, a crash before the
// rename): the hook is asked before each step of a write and returns an errno value to make that
// step fail, or 0. Null (the default) means no injected faults.
enum class WriteStep { CreateTemporary, Write, Sync, Rename };
using FaultHook = int (*)(WriteStep step);
void setFaultHook(FaultHook hook) noexcept;

}  // namespace profile
