// SPDX-License-Identifier: MIT
#include "tools/kvdrive/LineRecord.h"

#include "base/Text.h"
#include "korvid/engine/Reason.h"
#include "tools/kvdrive/Job.h"
#include "tools/kvdrive/Ports.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#ifndef KORVID_VERSION
#error "KORVID_VERSION names the version that records carry"
#endif

namespace kvdrive {

namespace {

// Record times are the system clock's current time in the records' ISO form.
std::string now() { return records::isoTime(std::chrono::system_clock::now()); }

std::string hostName() {
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // NUL-terminated even when a long host name is cut.
    char name[HOST_NAME_MAX + 1] = {};
    // A failing call records the station as "unknown" rather than stopping the job.
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

std::string userName() {
    // The effective user's login name, or its numeric id when the password database has no entry.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name) return user->pw_name;
    return std::to_string(::geteuid());
}

// Without a snapshot, or without a file name, the record keeps only the path; bytes and sha256
// stay at their defaults.
records::ImageRecord imageRecord(const std::string& file, const engine::ImageSnapshot& image) {
    records::ImageRecord record;
    record.path = file;
    // A file that was read; an EEPROM image made for the serial number alone has none.
    if (image && !file.empty()) {
        record.bytes = image->fileBytes;
        record.sha256 = image->sha256Hex();
    }
    return record;
}

// `image` with `bytes` at `address`: grown to cover them, or made when there is none.
engine::ImageSnapshot withBytesAt(const engine::ImageSnapshot& image, std::int32_t address, const std::string& bytes) {
    // The snapshot is copied before it is changed, so a snapshot shared by several boards keeps
    // its bytes. A missing EEPROM image becomes a new one named after the address.
    auto patched = image ? std::make_shared<engine::Image>(*image) : std::make_shared<engine::Image>();
    if (!image) patched->file = "(serial number at " + kv::hexDigits(static_cast<std::uint32_t>(address), 4) + ")";
    // The last address is inclusive: four bytes at 0x10 give 0x13.
    const auto last = static_cast<std::int32_t>(address + bytes.size() - 1);
    if (!patched->hasData()) {
        // An image without data gets a 0x10001-byte buffer filled with 0xFF, and its range is
        // exactly the number's bytes.
        patched->bytes.assign(0x10001, 0xFF);
        patched->lowest = address;
        patched->highest = last;
    } else {
        // An image with data has its range widened to take in the number, and its own bytes around
        // the number are kept.
        patched->lowest = std::min(patched->lowest, address);
        patched->highest = std::max(patched->highest, last);
    }
    // The number's bytes overwrite whatever the image held at those addresses.
    std::copy(bytes.begin(), bytes.end(), patched->bytes.begin() + address);
    return patched;
}

}  // namespace

// Only steps that end while the outcome still succeeds are listed and timed. Their names are
// joined by single spaces, in the order the steps ended.
void LineRecord::stepEnded(job::Step step, const job::JobOutcome& sofar, double seconds) {
    if (sofar.succeeded()) {
        m_record.steps += (m_record.steps.empty() ? "" : " ") + std::string(job::stepName(step));
        // Only Login, Download, Verify and Finish have a time field. Any other step is named in
        // the list, but its time is dropped.
        std::optional<double>* kept = step == job::Step::Login      ? &m_record.loginSeconds
                                      : step == job::Step::Download ? &m_record.downloadSeconds
                                      : step == job::Step::Verify   ? &m_record.verifySeconds
                                      : step == job::Step::Finish   ? &m_record.finishSeconds
                                                                    : nullptr;
        if (kept) *kept = seconds;
    }
    // Every call is forwarded, whatever the outcome. m_next is null until watching() is called, so
    // that must happen before the job starts.
    m_next->stepEnded(step, sofar, seconds);
}

LineRecord startRecord(const DriveOptions& options, const std::string& devicePath, job::JobRequest& request) {
    LineRecord line;
    // Without records the LineRecord has no store and no refusal, so the job runs and finishRecord
    // writes nothing.
    if (options.recording == Recording::Off) return line;
    records::JobRecord& r = line.m_record;
    r.startedAt = now();
    r.station = options.station.empty() ? hostName() : options.station;
    r.operatorName = userName();
    // The path the request's port opens is recorded when set; otherwise the caller's path is
    // recorded.
    r.devicePath = request.port.path.empty() ? devicePath : request.port.path;
    // The slot is the label at the same index as a matching device path. If the path appears more
    // than once, the later label wins.
    for (std::size_t i = 0; i < options.devicePaths.size() && i < options.deviceLabels.size(); ++i)
        if (options.devicePaths[i] == devicePath) r.slot = options.deviceLabels[i];
    r.byId = byIdNameOf(r.devicePath);
    r.usbSerial = usbSerialOf(r.devicePath);
    r.flash.path = options.flashFile;
    r.eeprom.path = options.eepromFile;
    r.toolVersion = KORVID_VERSION;

    const std::string location = options.records.empty() ? records::defaultLocation() : options.records;
    try {
        // Only the default location gets its folder made; a given file or URI must already be
        // usable.
        if (options.records.empty()) records::makeDefaultFolder(location);
        line.m_store = std::make_unique<records::Store>(location);
        // Writability is checked before the port is touched, so a store problem refuses the job
        // instead of surfacing after a board is programmed.
        line.m_store->checkWritable();
    } catch (const records::StoreError& error) {
        line.m_store.reset();
        // A store failure becomes the refusal and the store is dropped, so finishRecord will not
        // try to write.
        line.m_refusal = std::string("Records store ") + error.what();
        return line;
    }
    // Without --serial nothing more is done and the request is left untouched.
    if (!options.serial) return line;

    // An image that cannot be read is the job's to refuse and record, as without a number.
    const SerialNumbering& serial = *options.serial;
    // The snapshots a gang read for every board, else the files.
    job::Images images;
    // Snapshots already in the request, read once for every board, are used as they are. Otherwise
    // both files are read here as Intel HEX or ELF.
    if (request.flashImage || request.eepromImage) {
        images.flash = request.flashImage;
        images.eeprom = request.eepromImage;
    } else {
        images = job::readImages(options.flashFile, options.eepromFile, job::ImageFormats::IntelHexOrElf);
    }
    // A read failure returns before a number is taken, so no number is spent on a job that will be
    // refused.
    if (images.reason != engine::Reason::None) return line;
    try {
        r.serialSeries = serial.series;
        // takeSerial hands out the series' next number, with serial.start given for a new series.
        // From here on the number counts as spent.
        r.serialNumber = line.m_store->takeSerial(serial.series, serial.start, r.station);
    } catch (const records::StoreError& error) {
        line.m_store.reset();
        line.m_refusal = std::string("Records store ") + error.what();
        return line;
    }
    // The number the store hands out can outgrow the format even though the start fit, once the
    // series has counted past what the format's width holds.
    const std::optional<std::string> bytes = records::serialBytes(*r.serialNumber, serial.format);
    if (!bytes) {
        // The number is spent all the same: the record says why no board got it.
        line.m_refusal = "Serial number " + std::to_string(*r.serialNumber) + " of the series " + serial.series +
                         " does not fit the format " + serial.format.name();
        try {
            // No outcome is passed, so the record keeps the fields set above, says why the number
            // went unused, and carries exit code kNotRecorded.
            line.write(nullptr, kNotRecorded, "serial-number-too-large", line.m_refusal);
        } catch (const records::StoreError& error) {
            line.m_refusal += std::string(", and its record could not be written: records store ") + error.what();
        }
        return line;
    }
    // Both images go into the request, the EEPROM one with the number patched in. Download is
    // forced on so the number is written even when no image file was named.
    request.flashImage = images.flash;
    request.eepromImage = withBytesAt(images.eeprom, serial.address, *bytes);
    request.download = true;
    return line;
}

void LineRecord::write(const job::JobOutcome* outcome, int exitCode, const std::string& reason,
                       const std::string& message) {
    records::JobRecord& r = m_record;
    r.endedAt = now();
    // Only kSucceeded counts as Ok; every other exit code, kNotRecorded included, is recorded as
    // Failed.
    r.result = exitCode == kSucceeded ? records::Result::Ok : records::Result::Failed;
    r.reason = reason;
    r.exitCode = exitCode;
    r.message = message;
    // With no outcome, the fields set by startRecord stay, and the images keep their paths without
    // sizes or hashes.
    if (outcome) {
        // An empty device path in the outcome keeps the path recorded at the start.
        if (!outcome->devicePath.empty()) r.devicePath = outcome->devicePath;
        r.deviceType = outcome->deviceType;
        r.signature = outcome->signature;
        r.flash = imageRecord(r.flash.path, outcome->flash);
        r.eeprom = imageRecord(r.eeprom.path, outcome->eeprom);
        r.seconds = outcome->seconds;
    }
    // add may throw StoreError; startRecord and finishRecord, its callers, catch it.
    m_store->add(r);
}

bool finishRecord(LineRecord& record, const job::JobOutcome& outcome, JobResult& result) {
    // No store means records are off or startRecord refused the job. Nothing is written and the
    // result stands.
    if (!record.m_store) return true;
    try {
        record.write(&outcome, result.exitCode, std::string(engine::reasonName(outcome.reason)), outcome.message);
        return true;
    } catch (const records::StoreError& error) {
        // A record that cannot be written turns even a succeeded job into a kNotRecorded failure,
        // and replaces its message.
        result.exitCode = kNotRecorded;
        result.message = std::string("The job's record could not be written: records store ") + error.what();
        return false;
    }
}

}  // namespace kvdrive
