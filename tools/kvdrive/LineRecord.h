// SPDX-License-Identifier: MIT
#pragma once
// The record a job leaves on the line, and the serial number it writes: one call before the job
// (the store opened and found writable, the number taken and written into the EEPROM image the
// job is handed), one when it has ended (the record written, whatever the result). Every program
// that runs kvdrive's jobs calls these two.

#include "korvid/job/Job.h"
#include "korvid/records/Records.h"
#include "tools/kvdrive/DriveOptions.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kvdrive {

struct JobResult;

class LineRecord : public job::JobObserver {
public:
    LineRecord() = default;
    LineRecord(LineRecord&&) noexcept = default;
    LineRecord& operator=(LineRecord&&) noexcept = default;

    // Why the job may not start ("" when it may): the store cannot be opened or written, or the
    // number does not fit its format. Nothing has touched the port then.
    const std::string& refusal() const noexcept { return m_refusal; }
    // The serial number the job writes, once taken.
    const std::optional<std::int64_t>& serialNumber() const noexcept { return m_record.serialNumber; }

    // The job's observer, seen through the record (each step's time is kept); pass it to the job.
    job::JobObserver& watching(job::JobObserver& observer) noexcept {
        m_next = &observer;
        return *this;
    }

    void info(const std::string& text) override { m_next->info(text); }
    void error(const std::string& text) override { m_next->error(text); }
    void stepStarted(job::Step step) override { m_next->stepStarted(step); }
    void stepEnded(job::Step step, const job::JobOutcome& sofar, double seconds) override;
    ProgressIndicator* stepProgress() override { return m_next->stepProgress(); }

private:
    friend LineRecord startRecord(const DriveOptions&, const std::string&, job::JobRequest&);
    friend bool finishRecord(LineRecord&, const job::JobOutcome&, JobResult&);
    void write(const job::JobOutcome* outcome, int exitCode, const std::string& reason, const std::string& message);

    std::unique_ptr<records::Store> m_store;  // null without records
    records::JobRecord m_record;
    std::string m_refusal;
    job::JobObserver* m_next = nullptr;
};

// Before the port opens. `request` gets the images when a serial number is written (and then
// downloads even without an image file). Never throws; see refusal().
LineRecord startRecord(const DriveOptions& options, const std::string& devicePath, job::JobRequest& request);

// Writes the record of the ended job. When that fails the result becomes a failure
// (kNotRecorded) whose message names the store and the reason, and it returns false.
bool finishRecord(LineRecord& record, const job::JobOutcome& outcome, JobResult& result);

}  // namespace kvdrive
