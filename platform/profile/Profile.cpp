// SPDX-License-Identifier: MIT
#include "platform/profile/Profile.h"

#include "platform/profile/FileIo.h"
#include "platform/profile/IniDocument.h"

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

namespace {

// Atomic because setFaultHook may run on another thread than a write; each write loads it once and
// hands it to replaceFile.
std::atomic<FaultHook> g_faultHook{nullptr};

using detail::IniDocument;

// A file that cannot be read reads like a missing one: every key gives its default.
IniDocument load(const std::string& file) {
    detail::FileContents contents = detail::readWholeFile(file);
    // Missing and Failed files both parse as empty text; readProblem is how a caller tells them
    // apart.
    return IniDocument::parse(contents.status == detail::ReadStatus::Read ? contents.text : std::string());
}

std::size_t copyCut(std::string_view text, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    // One byte is kept for the NUL. For example, "hello" into a 4-byte buffer copies "hel", puts
    // the NUL at index 3 and returns 3.
    const std::size_t count = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), count, buffer.data());
    buffer[count] = '\0';
    return count;
}

bool holdsLineBreak(std::string_view text) {
    // The explicit length of 3 puts the NUL character into the set; a plain literal would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Why a name or value cannot be stored so that it reads back the same; "" when it can.
std::string refusal(std::string_view section, std::string_view key, std::string_view value) {
    using detail::trimBlanks;
    // The first failing check is reported. Each one stops text that would parse back as another
    // line: "]" ends a header, "=" splits a key, and a leading "[" or ";" turns a key line into a
    // header or a comment.
    if (trimBlanks(section).empty()) return "the section name is empty";
    if (holdsLineBreak(section) || section.find(']') != std::string_view::npos)
        return "the section name holds a line break, a NUL or \"]\"";
    if (trimBlanks(key).empty()) return "the key name is empty";
    if (holdsLineBreak(key) || key.find('=') != std::string_view::npos)
        return "the key name holds a line break, a NUL or \"=\"";
    const char first = trimBlanks(key).front();
    if (first == '[' || first == ';') return "the key name begins with \"[\" or \";\"";
    if (holdsLineBreak(value)) return "the value holds a line break or a NUL";
    return "";
}

}  // namespace

std::size_t readString(const std::string& file, std::string_view section, std::string_view key,
                       std::string_view defaultValue, std::span<char> buffer) {
    const std::optional<std::string> value = load(file).value(section, key);
    return copyCut(value ? std::string_view(*value) : defaultValue, buffer);
}

std::optional<std::string> readValue(const std::string& file, std::string_view section, std::string_view key) {
    return load(file).value(section, key);
}

std::size_t readSection(const std::string& file, std::string_view section, std::span<char> buffer) {
    // The result needs two NULs, so a buffer under two bytes can hold only an empty string.
    if (buffer.size() < 2) {
        if (!buffer.empty()) buffer[0] = '\0';
        return 0;
    }
    std::string all;
    for (const std::string& line : load(file).sectionLines(section)) all.append(line).push_back('\0');
    // `all` already holds a NUL after each line, and the final NUL needs one more byte. For
    // example, lines "a=1" and "b" give 6 characters and need 7 bytes; with a 5-byte buffer, count
    // is 3, so "a=1" is followed by two NULs.
    if (all.size() + 1 > buffer.size()) {
        const std::size_t count = buffer.size() - 2;
        std::copy_n(all.data(), count, buffer.data());
        buffer[count] = '\0';
        buffer[count + 1] = '\0';
        return count;
    }
    std::copy(all.begin(), all.end(), buffer.begin());
    buffer[all.size()] = '\0';
    return all.size();
}

std::vector<Entry> readEntries(const std::string& file, std::string_view section) {
    return load(file).entries(section);
}

std::vector<std::string> readSectionNames(const std::string& file) { return load(file).sectionNames(); }

std::string readProblem(const std::string& file) {
    const detail::FileContents contents = detail::readWholeFile(file);
    if (contents.status != detail::ReadStatus::Failed) return "";
    return "Cannot read the settings file " + file + ": " + contents.error;
}

WriteResult writeString(const std::string& file, std::string_view section, std::string_view key, std::string_view value,
                        MissingFolder folder, Secrecy secrecy) {
    const Change change{std::string(key), std::string(value)};
    return writeEntries(file, section, std::span<const Change>(&change, 1), folder, secrecy);
}

WriteResult writeEntries(const std::string& file, std::string_view section, std::span<const Change> changes,
                         MissingFolder folder, Secrecy secrecy) {
    // The values are never part of an error text: one may be the password.
    std::string keys;
    // This builds a text such as "\"a\", \"b\"" naming every key for the error text.
    for (const Change& change : changes) keys += (keys.empty() ? "\"" : ", \"") + change.key + "\"";
    auto failed = [&](const std::string& why) {
        return WriteResult{false,
                           "Cannot write " + std::string(changes.size() == 1 ? "key " : "keys ") + keys +
                               " of section \"" + std::string(section) + "\" to " + file + ": " + why,
                           why};
    };
    if (file.empty()) return failed("no settings file was given");
    for (const Change& change : changes)
        if (std::string why = refusal(section, change.key, change.value.value_or("")); !why.empty()) return failed(why);

    std::string target;
    std::string error;
    // The target is resolved first so that folder creation, the lock and the temporaries all use
    // the folder of the file that is actually replaced.
    if (!detail::resolveWriteTarget(file, target, error)) return failed(error);
    if (folder == MissingFolder::Create) {
        if (error = detail::createFolders(detail::parentFolder(target)); !error.empty()) return failed(error);
    }

    // Read, change and replace under one lock: a writer in another process would otherwise read
    // the old file and rename its copy over this one, losing these keys.
    const std::string targetFolder = detail::parentFolder(target);
    kv::UniqueFd lock;
    if (error = detail::lockFolder(targetFolder, lock, kLockPatienceMs); !error.empty()) return failed(error);
    // Stale temporaries are removed here, after the lock is taken and before reading.
    detail::removeStaleTemporaries(target);

    // The target was resolved already: a link appearing there now was planted since.
    detail::FileContents contents = detail::readWholeFile(target, false);
    // An existing file that cannot be read must not be replaced by one holding only these keys.
    if (contents.status == detail::ReadStatus::Failed) return failed("cannot read it (" + contents.error + ")");
    const bool exists = contents.status == detail::ReadStatus::Read;
    const bool secret = secrecy == Secrecy::Secret;
    const uid_t me = ::geteuid();
    // This refusal comes before any root handling, so it holds for root as well.
    if (secret && exists && contents.owner != me)
        return failed("the file belongs to " + detail::userName(contents.owner) +
                      "; a password is written only into a file of your own (remove the file or save elsewhere)");

    detail::Ownership ownership;
    if (me == 0) {
        // Root saving with another user's HOME must not take the user's settings away from them.
        struct stat folderInfo {};
        if (::stat(targetFolder.c_str(), &folderInfo) != 0) return failed("stat " + targetFolder + " failed");
        // A new file takes the folder's owner and an existing one keeps its own; an owner of 0
        // leaves both ids at -1, so replaceFile changes no ownership.
        const uid_t owner = exists ? contents.owner : folderInfo.st_uid;
        if (owner != 0) {
            if (secret)
                return failed("the folder " + targetFolder + " belongs to " + detail::userName(folderInfo.st_uid) +
                              "; root does not put a password there (save as that user, or choose a folder of "
                              "root's with KORVID_CONFIG_DIR)");
            ownership = {owner, exists ? contents.group : folderInfo.st_gid};
        }
    }
    // A secret always gives 0600; a plain write keeps the mode of an existing file, and a new file
    // gets 0600.
    const mode_t mode = secret ? 0600 : exists ? contents.mode : 0600;

    // For a missing file the text is empty, so the document starts empty.
    IniDocument document = IniDocument::parse(contents.text);
    bool changed = false;
    for (const Change& change : changes) {
        if (change.value) {
            document.setValue(detail::trimBlanks(section), detail::trimBlanks(change.key), *change.value);
            // Setting a value counts as a change even when the key already holds that value, so
            // the file is still replaced.
            changed = true;
        } else {
            // removeKey comes first in the expression so that it runs for every removal even after
            // an earlier change.
            changed = document.removeKey(detail::trimBlanks(section), detail::trimBlanks(change.key)) || changed;
        }
    }
    // This is reached only when every change removed a key that was absent, so a missing file is
    // not created and an existing one is not rewritten.
    if (!changed) return WriteResult{true, "", ""};
    error = detail::replaceFile(target, document.serialize(), mode, ownership, g_faultHook.load());
    if (!error.empty()) return failed(error);
    return WriteResult{true, "", ""};
}

// Null turns injected faults off; writes already past their load keep the hook they read.
void setFaultHook(FaultHook hook) noexcept { g_faultHook.store(hook); }

}  // namespace profile
