// SPDX-License-Identifier: MIT
// Where the records are, how a location is shown, and the records' form of a time.

#include "korvid/records/Connection.h"

#include "base/Text.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace records {

namespace {

// An unset variable and an empty one both give "".
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// HOME wins when set and non-empty. Otherwise it uses the home folder from the current user's
// password entry, and "" when there is none.
std::string homeFolder() {
    std::string home = variable("HOME");
    if (!home.empty()) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
    return "";
}

// Reads exactly `width` decimal digits at `at`; -1 when they are not there.
int digitsAt(std::string_view text, std::size_t at, std::size_t width) {
    // Fails before reading anything when the digits would run past the end of the text.
    if (at + width > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// With XDG_STATE_HOME unset and HOME=/home/u, for example, the result is
// /home/u/.local/state/korvid/records.sqlite.
std::string defaultLocation() {
    std::string state = variable("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only when it is an absolute path; any other value is ignored.
    if (state.empty() || state.front() != '/') state = homeFolder() + "/.local/state";
    return state + "/korvid/records.sqlite";
}

// Creates each folder from the root down to the file's parent with mode 0700, passing over ones
// that exist. The first other failure throws Open with that folder and the errno text. The file
// itself is not created.
void makeDefaultFolder(const std::string& location) {
    const std::filesystem::path folder = std::filesystem::path(location).parent_path();
    std::filesystem::path path;
    for (const std::filesystem::path& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw StoreError(StoreError::Kind::Open, location,
                             "cannot create the folder " + path.string() + ": " + std::strerror(errno));
    }
}

bool isServerLocation(std::string_view location) noexcept {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::vector<std::pair<std::size_t, std::size_t>> passwordRanges(std::string_view uri) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::size_t scheme = uri.find("://");
    if (!isServerLocation(uri) || scheme == std::string_view::npos) return ranges;
    // As libpq reads it: the user's part ends at the first "@" before the path.
    const std::size_t start = scheme + 3;
    const std::size_t netEnd = uri.find_first_of("/?", start);
    // The "@" is searched only before the first "/" or "?", so an "@" in the path or query is not
    // taken for the user's part.
    const std::size_t at = uri.substr(0, netEnd).find('@', start);
    if (at != std::string_view::npos) {
        // A user part without ":" has no password, so it adds no range.
        const std::size_t colon = uri.substr(0, at).find(':', start);
        if (colon != std::string_view::npos) ranges.emplace_back(colon + 1, at - colon - 1);
    }
    const std::size_t query = uri.find('?', start);
    if (query == std::string_view::npos) return ranges;
    // Walks the "&"-separated pairs. A trailing "&" yields one empty pair, which matches nothing.
    for (std::size_t from = query + 1; from <= uri.size();) {
        std::size_t end = uri.find('&', from);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view pair = uri.substr(from, end - from);
        if (pair.starts_with("password=")) ranges.emplace_back(from + 9, pair.size() - 9);
        from = end + 1;
    }
    return ranges;
}

std::string maskedLocation(std::string_view location) {
    std::string masked;
    std::size_t done = 0;
    for (const auto& [at, length] : passwordRanges(location)) {
        masked += location.substr(done, at - done);
        masked += "***";
        done = at + length;
    }
    masked += location.substr(done);
    return masked;
}

// Always UTC, to the second, ending in Z.
std::string isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::string> sinceTime(std::string_view text, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // At least one character before the unit, so a bare "m", "h" or "d" is not read as a count.
    if (text.size() >= 2 && (text.back() == 'm' || text.back() == 'h' || text.back() == 'd')) {
        long long count = 0;
        const std::string_view digits = text.substr(0, text.size() - 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // Far enough back for any line, near enough for the calendar to stay in its range.
        if (error != std::errc() || end != digits.data() + digits.size() || count < 0 || count > 100000)
            return std::nullopt;
        // Hours and days convert exactly to minutes, so "90m" goes back 90 minutes and "2d" goes
        // back 2880.
        const minutes unit = text.back() == 'm' ? minutes(1) : text.back() == 'h' ? hours(1) : days(1);
        return isoTime(now - count * unit);
    }
    // YYYY-MM-DD, then optionally THH:MM, :SS and Z.
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    // text[4] and text[7] are read only after digitsAt at offset 8 has shown the text to be at
    // least 10 characters long.
    if (year < 0 || month < 0 || day < 0 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Refuses days the calendar does not have, such as a 30th of February, even though their
    // digits are well formed.
    if (!year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day)))
             .ok())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    std::string_view rest = text.substr(10);
    if (!rest.empty()) {
        // rest[3] is read only after the size check shows rest holds at least six characters.
        if ((rest[0] != 'T' && rest[0] != ' ') || rest.size() < 6 || rest[3] != ':') return std::nullopt;
        hour = digitsAt(rest, 1, 2);
        minute = digitsAt(rest, 4, 2);
        rest.remove_prefix(6);
        if (!rest.empty() && rest[0] == ':') {
            second = digitsAt(rest, 1, 2);
            // A ":" followed by fewer than two digits makes digitsAt return -1, and the range
            // check below refuses it.
            rest.remove_prefix(rest.size() >= 3 ? 3 : rest.size());
        }
        // A single trailing Z is accepted; any other leftover text is refused.
        if (rest == "Z") rest = {};
        if (!rest.empty() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return std::nullopt;
    }
    char normal[32];
    // The output always has seconds and Z, so every accepted form compares as text with isoTime's.
    std::snprintf(normal, sizeof normal, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    return normal;
}

}  // namespace records
