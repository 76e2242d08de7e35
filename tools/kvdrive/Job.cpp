// SPDX-License-Identifier: MIT
#include "tools/kvdrive/Job.h"

#include "base/Convert.h"
#include "base/Text.h"
#include "korvid/engine/Devices.h"
#include "korvid/job/Hints.h"
#include "tools/kvdrive/LineRecord.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvdrive {

namespace {

// Seconds as every step and done line prints them, to the "0.0" pattern with "s" appended.
std::string seconds(double value) { return kv::formatFixed(value, "0.0") + "s"; }

// The address is cast to unsigned 32 bits, so hexDigits gets its bit pattern with at least four
// digits.
std::string hexAddress(std::int32_t address) { return kv::hexDigits(static_cast<std::uint32_t>(address), 4); }

// The job's lines as kvdrive prints them, and each step's time for -v.
// The job's lines as kvdrive prints them, each step's time for -v, and the transfers' progress.
// The failure's line comes after the job, in kvdrive's own words (job::plainMessage).
class Observer : public job::JobObserver, private ProgressIndicator {
public:
    // `progress` may be null. When it is given, it still sees every property the job sets, besides
    // the percentages this observer derives for `output`.
    Observer(const DriveOptions& options, JobOutput& output, ProgressIndicator* progress)
        : m_options(options), m_output(output), m_progress(progress) {}
    void info(const std::string& text) override { m_output.info(text); }
    // Resetting the last percent makes the first value of this step's transfer reach the output,
    // even when it equals where the previous step stopped.
    void stepStarted(job::Step step) override {
        m_percent = -1;
        m_output.stepStarted(stepName(step));
    }
    // A failed step gets no "took" line here; its one line comes after the job, from runJob.
    void stepEnded(job::Step step, const job::JobOutcome& sofar, double took) override {
        if (!sofar.succeeded()) return;
        if (step == job::Step::Login)
            m_output.step("login took " + seconds(took) + ", " + sofar.deviceType + " at " +
                          std::to_string(m_options.baud) + " baud");
        else
            m_output.step(stepName(step) + " took " + seconds(took));
    }
    // Handing out itself routes each step's progress through setProperty below, which both
    // forwards it and turns it into a percentage.
    ProgressIndicator* stepProgress() override { return this; }

private:
    // Min and Max may come at any time before Value. Until Max exceeds Min, no percentage is made,
    // so there is no division by zero.
    void setProperty(std::string_view name, std::int32_t value) override {
        if (m_progress) m_progress->setProperty(name, value);
        if (name == "Min") m_min = value;
        if (name == "Max") m_max = value;
        if (name != "Value" || m_max <= m_min) return;
        // Widening to 64 bits keeps value*100 from overflowing. For example, Min 0, Max 16896 and
        // Value 8448 give 844800 / 16896 = 50.
        const int percent = static_cast<int>((static_cast<std::int64_t>(value) - m_min) * 100 / (m_max - m_min));
        // Only a change of whole percent is reported, so one line or redraw per percent at most.
        if (percent == m_percent) return;
        m_percent = percent;
        m_output.progress(percent);
    }
    // The last step is named by what it does: "reset" or "logout".
    std::string stepName(job::Step step) const {
        if (step != job::Step::Finish) return job::stepName(step);
        return m_options.finish == Finish::Reset ? "reset" : "logout";
    }

    const DriveOptions& m_options;
    JobOutput& m_output;
    ProgressIndicator* m_progress;
    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
    int m_percent = -1;
};

// For example, "Done: ATMega16, 16896 bytes written, verified, reset, in 7.9s". The bytes and
// "verified" parts appear only for what the request did.
std::string doneLine(const DriveOptions& options, const job::JobRequest& request, const job::JobOutcome& outcome) {
    std::string text = "Done: " + outcome.deviceType;
    if (request.download) text += ", " + std::to_string(outcome.bytes) + " bytes written";
    if (request.verify) text += ", verified";
    text += options.finish == Finish::Reset ? ", reset" : ", line back at 9600 baud";
    return text + ", in " + seconds(outcome.seconds);
}

// A refused image file of another format: what it is and how to convert it.
void formatHint(JobOutput& output, elf::Format format, const std::string& file) {
    // No line is written when there is no advice for this format.
    const std::string advice = job::formatAdvice(format, file, job::ImageFormats::IntelHexOrElf);
    if (!advice.empty()) output.note("hint: " + kv::printable(advice));
}

}  // namespace

// An empty path selects the port numbered by --port; any other path is used as given.
modCOMM::PortTarget portOf(const DriveOptions& options, const std::string& devicePath) {
    return devicePath.empty() ? job::portNumbered(options.port) : job::portAtPath(devicePath);
}

// The request is built from the options, and the job runs under a line record. The record may veto
// the run or, once finished, turn a success into a failure. Then comes one error or done line and
// at most one hint.
JobResult runJob(const DriveOptions& options, const std::string& devicePath, JobOutput& output,
                 ProgressIndicator* progress, const job::Images* images) {
    job::JobRequest request;
    // Without snapshots, only the file names reach the request.
    if (images) {
        request.flashImage = images->flash;
        request.eepromImage = images->eeprom;
    }
    request.port = portOf(options, devicePath);
    request.baud = options.baud;
    request.clockHz = options.clockHz;
    request.password = options.password;
    request.flashFile = options.flashFile;
    request.eepromFile = options.eepromFile;
    request.formats = job::ImageFormats::IntelHexOrElf;
    // kvdrive downloads and verifies the images it is given: without one, a job only logs in.
    const bool imagesNamed = !options.flashFile.empty() || !options.eepromFile.empty();
    // A download or verify is asked for only when some image file is named. Without one, the job
    // just logs in and finishes.
    request.download = options.download == Download::Yes && imagesNamed;
    request.verify = options.verify == Verification::Yes && imagesNamed;
    request.ending = options.finish == Finish::Reset ? job::Ending::Reset : job::Ending::Logout;
    request.expectedDevice = options.deviceType;

    Observer observer(options, output, progress);
    LineRecord record = startRecord(options, devicePath, request);
    // When the record cannot be started, the job never runs and no device is touched. The result
    // carries the refusal and the "not-recorded" reason.
    if (!record.refusal().empty()) {
        output.error(record.refusal());
        return {kNotRecorded, "", 0, 0, record.refusal(), "not-recorded"};
    }
    const job::JobOutcome outcome = job::runJob(request, record.watching(observer));
    // On success the message and reason stay empty; finishRecord may still fill them.
    JobResult result{job::exitCodeOf(outcome),
                     outcome.deviceType,
                     outcome.bytes,
                     outcome.seconds,
                     outcome.succeeded() ? std::string() : job::plainMessage(outcome),
                     outcome.succeeded() ? std::string() : std::string(engine::reasonName(outcome.reason))};
    // A record that cannot be written turns the result into a failure that names the store.
    const bool recorded = finishRecord(record, outcome, result);
    // The error line prints result.message rather than the outcome's, so a failed record is named
    // even when the job succeeded.
    if (!outcome.succeeded() || !recorded) {
        output.error(result.message);
    } else {
        output.info(doneLine(options, request, outcome));
    }
    // A hint from the outcome comes first. The login hint below is only the fallback when that
    // gives none.
    if (const std::optional<std::string> hint = job::hintFor(outcome, {.program = "kvdrive",
                                                                       .passwordStored = true,
                                                                       .storePassword = "",
                                                                       .formats = job::ImageFormats::IntelHexOrElf}))
        output.note("hint: " + *hint);
    else if (result.exitCode == kLoginFailed)
        // Past the port, a login that fails nearly always has one of two causes.
        output.note(
            "hint: check the password (--password) and that the clock and baud rate (--mhz, --baud) suit the "
            "device");
    return result;
}

// Checks run in order and stop at the first failure, each with its own exit code: the port's
// access, the images, then the fit when a device type is given. The time estimate is printed in
// between.
int dryRun(const DriveOptions& options, const std::string& devicePath, JobOutput& output) {
    output.info("Dry run: no device is touched");
    const modCOMM::PortTarget port = portOf(options, devicePath);
    const std::string& path = port.path;
    // A numbered port is shown as "NAME is PATH", so the user sees which file it stands for.
    const std::string name = devicePath.empty() ? port.name + " is " + path : path;
    if (path.empty()) {
        output.error(port.name + " names no port");
        return kBadCommandLine;
    }
    // access() checks read and write permission on the path without opening it; errno from that
    // call gives the reason.
    if (::access(path.c_str(), R_OK | W_OK) == 0) {
        output.info("Port " + name + ", may be opened");
    } else {
        const std::string reason = std::strerror(errno);
        output.error("Port " + name + " cannot be opened: " + reason);
        return kPortNotOpened;
    }

    const job::Images images = job::readImages(options.flashFile, options.eepromFile, job::ImageFormats::IntelHexOrElf);
    if (images.reason != engine::Reason::None) {
        output.error(images.message);
        formatHint(output, images.refusedFormat, images.refusedFile);
        return kImageRefused;
    }
    for (const std::string& note : images.notes) output.info(note);
    // One ELF file may give both images: each line names its memory.
    for (const auto& [memory, image] : {std::pair{"Flash", images.flash.get()}, {"EEPROM", images.eeprom.get()}}) {
        if (!image) continue;
        if (!image->hasData()) {
            output.info(std::string(memory) + " image " + image->file + " holds no data: nothing to send");
            continue;
        }
        const engine::TransferShape shape = image->shape();
        output.info(std::string(memory) + " image " + image->file + ": " + std::to_string(image->dataBytes()) +
                    " bytes from " + hexAddress(image->lowest) + " to " + hexAddress(image->highest) + ", " +
                    std::to_string(shape.reports) + " blocks, " + std::to_string(shape.wireBytes) +
                    " bytes on the line");
    }
    // Download and verify each count as one pass over the data, and neither counts without data.
    // Two passes double transferSeconds, so 3.1s per pass gives "6.2s for download and verify".
    int transfers = 0;
    if (options.download == Download::Yes && images.dataBytes() > 0) ++transfers;
    if (options.verify == Verification::Yes && images.dataBytes() > 0) ++transfers;
    const double estimate = transfers * job::transferSeconds(images, options.baud);
    output.info("Estimated time at " + std::to_string(options.baud) + " baud: " + seconds(estimate) + " for " +
                (transfers == 2   ? "download and verify"
                 : transfers == 1 ? "one pass"
                                  : "no transfer") +
                ", plus the login and the device's page writes");

    // Without a device type the dry run still succeeds; only the fit goes unchecked.
    if (options.deviceType.empty()) {
        output.info("Fit not checked: give --device-type NAME (" + engine::knownDeviceNames() + ")");
        return kSucceeded;
    }
    const engine::Device* device = engine::deviceByName(options.deviceType);
    if (!device) {
        output.error("Unknown device type " + options.deviceType + " (" + engine::knownDeviceNames() + ")");
        return kBadCommandLine;
    }
    // An empty problem means both images fit the device.
    const std::string problem = job::fitProblem(*device, images.flash.get(), images.eeprom.get());
    if (!problem.empty()) {
        output.error(problem);
        return kImageRefused;
    }
    output.info("The images fit the " + std::string(device->name));
    return kSucceeded;
}

}  // namespace kvdrive
