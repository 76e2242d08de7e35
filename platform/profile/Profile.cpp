#include "platform/profile/Profile.h"

#include "platform/profile/FileIo.h"
#include "platform/profile/IniDocument.h"

#include <algorithm>
#include <atomic>

namespace profile {

namespace {

std::atomic<FaultHook> g_faultHook{nullptr};

using detail::IniDocument;

// A file that cannot be read reads like a missing one: every key gives its default.
IniDocument load(const std::string& file) {
    detail::FileContents contents = detail::readWholeFile(file);
    return IniDocument::parse(contents.status == detail::ReadStatus::Read ? contents.text : std::string());
}

std::size_t copyCut(std::string_view text, std::span<char> buffer) {
    if (buffer.empty()) return 0;
    const std::size_t count = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), count, buffer.data());
    buffer[count] = '\0';
    return count;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Why a name or value cannot be stored so that it reads back the same; "" when it can.
std::string refusal(std::string_view section, std::string_view key, std::string_view value) {
    using detail::trimBlanks;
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
    if (buffer.size() < 2) {
        if (!buffer.empty()) buffer[0] = '\0';
        return 0;
    }
    std::string all;
    for (const std::string& line : load(file).sectionLines(section)) all.append(line).push_back('\0');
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

WriteResult writeString(const std::string& file, std::string_view section, std::string_view key, std::string_view value,
                        MissingFolder folder) {
    // The value is never part of an error text: it may be the password.
    auto failed = [&](const std::string& why) {
        return WriteResult{false, "Cannot write key \"" + std::string(key) + "\" of section \"" + std::string(section) +
                                      "\" to " + file + ": " + why};
    };
    if (file.empty()) return failed("no settings file was given");
    if (std::string why = refusal(section, key, value); !why.empty()) return failed(why);

    std::string target;
    std::string error;
    if (!detail::resolveWriteTarget(file, target, error)) return failed(error);
    if (folder == MissingFolder::Create) {
        if (error = detail::createFolders(detail::parentFolder(target)); !error.empty()) return failed(error);
    }

    // Read, change and replace under one lock: a writer in another process would otherwise read
    // the old file and rename its copy over this one, losing this key.
    kv::UniqueFd lock;
    if (error = detail::lockFolder(detail::parentFolder(target), lock); !error.empty()) return failed(error);
    detail::removeStaleTemporaries(target);

    detail::FileContents contents = detail::readWholeFile(target);
    // An existing file that cannot be read must not be replaced by one holding only this key.
    if (contents.status == detail::ReadStatus::Failed) return failed("cannot read it (" + contents.error + ")");
    const mode_t mode = contents.status == detail::ReadStatus::Read ? contents.mode : 0600;

    IniDocument document = IniDocument::parse(contents.text);
    document.setValue(detail::trimBlanks(section), detail::trimBlanks(key), value);
    error = detail::replaceFile(target, document.serialize(), mode, g_faultHook.load());
    if (!error.empty()) return failed(error);
    return WriteResult{true, ""};
}

void setFaultHook(FaultHook hook) noexcept { g_faultHook.store(hook); }

}  // namespace profile
