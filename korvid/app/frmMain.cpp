// SPDX-License-Identifier: MIT
#include "korvid/app/frmMain.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/Convert.h"
#include "base/Failure.h"
#include "base/Text.h"
#include "korvid/app/JobHints.h"
#include "korvid/app/ProgramIcon.h"
#include "korvid/app/ProgressIndicatorBar.h"
#include "korvid/app/clsCommonDialog.h"
#include "korvid/app/modCommandLine.h"
#include "korvid/app/modError.h"
#include "korvid/app/modSecurity.h"
#include "korvid/engine/modFunctions.h"
#include "korvid/engine/modHexConv.h"
#include "korvid/job/Job.h"
#include "korvid/serial/modCOMM.h"
#include "korvid/terminal/TerminalProgress.h"
#include "platform/com/Result.h"
#include "platform/window/Application.h"
#include "platform/window/FormDescription.h"
#include "platform/window/Platform.h"
#include "platform/window/QtBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <span>

namespace korvid {

namespace {

// Shown in the password box instead of the stored password, which never reaches the screen;
// GotFocus clears it, LostFocus brings it back on an empty box, and saveSettings and
// UserInterfaceStart treat a box still holding it as an unchanged password.
constexpr const char* kPlaceholder = "*****";
constexpr std::string_view kFormOrigin = "frmMain.frm";
// Class name of the two bar controls; buildForm compares it without case when it strips them.
constexpr std::string_view kProgressBarClass = "CCRProgressBar.ccrpProgressBar";
// Values of a check box's "Value" property as Form_Load, saveSettings and InternalStart read and
// set them.
constexpr std::int32_t chk_None = 0;
constexpr std::int32_t chk_Checked = 1;

// Where the window's values are kept between runs, and what a first run shows. A check box is
// stored as "1" (checked) or "0".
constexpr const char* kSection = "General";
// One window value kept in kSection: key names the settings entry, box the control, and initial
// the value shown when neither the file nor a shared file has the key.
struct Setting {
    const char* key;
    const char* box;
    const char* initial;
    bool imagePath = false;  // stored absolute, so a later run from another folder means the same file
};
// Read into the boxes by Form_Load and written back by saveSettings in this order; command-line
// options may replace the values in between.
constexpr Setting kTextSettings[] = {
    {"Port", "txtPort", "1"},    {"Baud", "txtBaud", "115200"}, {"MHz", "txtMHz", "3686400"},
    {"HEX", "txtHEX", "", true}, {"EEP", "txtEEP", "", true},
};
// A stored value reads as checked only when it is exactly "1"; any other text unchecks the box.
constexpr Setting kCheckSettings[] = {
    {"Download", "chkDownload", "1"},
    {"Verify", "chkVerify", "1"},
    {"Reset", "chkReset", "1"},
};

// std::_Exit runs no destructors or atexit handlers, so every C output stream is flushed first to
// keep the last lines on standard output and error.
void endProcessNow(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

// The window from its description. Without the progress bar's component the window still works
// (the job's lines say the rest): its bars are left out.
std::unique_ptr<win::Form> buildForm() {
    try {
        return win::Form::fromText(mainFormDescription(), kFormOrigin);
    } catch (const kv::Failure& failure) {
        // Any other failure, or this one while the bar class is registered, is not about missing
        // bars and goes on to the caller.
        if (failure.number() != com::kErrCantCreateObject || com::findClass(kProgressBarClass)) throw;
        std::cerr << "korvid: the progress bars are missing (" << failure.description() << ")" << std::endl;
        // The description is parsed again, every control of the bar class is removed, and the rest
        // is built into the window.
        win::FormDescription description = win::FormDescription::fromText(mainFormDescription(), kFormOrigin);
        std::erase_if(description.controls, [](const win::ControlDescription& control) {
            return kv::equalsIgnoreCase(control.className, kProgressBarClass);
        });
        return win::Form::fromText(description.toText(), kFormOrigin);
    }
}

// onEvent runs the first route whose control and event names match; an event with no route is
// ignored. cmdClose has two routes, told apart by the event.
constexpr frmMain::EventRoute kEventRoutes[] = {
    {"timerMain", "Timer", &frmMain::timerMain_Timer},
    {"cmdStart", "Click", &frmMain::cmdStart_Click},
    {"cmdClose", "Click", &frmMain::cmdClose_Click},
    {"cmdClose", "LostFocus", &frmMain::cmdClose_LostFocus},
    {"ctlForm", "CloseWindow", &frmMain::ctlForm_CloseWindow},
    {"cmdHEX", "Click", &frmMain::cmdHEX_Click},
    {"cmdEEP", "Click", &frmMain::cmdEEP_Click},
    {"lstLogging", "Click", &frmMain::lstLogging_Click},
    {"txtPassword", "GotFocus", &frmMain::txtPassword_GotFocus},
    {"txtPassword", "LostFocus", &frmMain::txtPassword_LostFocus},
};

}  // namespace

// Owned by frmMain through m_data; the bar handles stay empty when the window was built without
// its bars, and InternalStart and the observer test them before each use.
struct frmMain::Data {
    // Feeds the step bar and, in an unattended run in a terminal, the line on standard error.
    class StepProgress : public ProgressIndicator {
    public:
        // The bar wrapper is made from pbStep and the terminal is held by reference, so Data must
        // outlive this object.
        explicit StepProgress(Data& data) : m_bar(data.pbStep), m_terminal(data.terminal) {}
        // Each property goes to both outputs, so the bar and the terminal line show the same
        // value.
        void setProperty(std::string_view name, std::int32_t value) override {
            m_bar.setProperty(name, value);
            m_terminal.setProperty(name, value);
        }

    private:
        ProgressIndicatorBar m_bar;
        TerminalProgress& m_terminal;
    };

    com::Dispatch pbStep;
    com::Dispatch pbOverall;
    // Off until Form_Load switches it to WhenTerminal for an unattended run.
    TerminalProgress terminal{TerminalProgress::Output::Off};
};

frmMain::frmMain(const clsIniFile& settingsFile, WindowSeams seams)
    : objIniFile(settingsFile), m_seams(std::move(seams)), m_data(std::make_unique<Data>()) {
    // A caller may supply any of the three seams; each one left empty gets the real behaviour:
    // ending the process, a message box, the common file dialog.
    if (!m_seams.endProcess) m_seams.endProcess = &endProcessNow;
    if (!m_seams.showMessage) m_seams.showMessage = &win::messageBox;
    if (!m_seams.chooseFile)
        m_seams.chooseFile = [](OpenFileName& request) {
            clsCommonDialog objDialog;
            return objDialog.GetOpenFileName(request);
        };

    m_form = buildForm();
    if (QWidget* top = win::qt::widgetOf(m_form->handle())) top->setWindowIcon(programIcon());
    // The bars are looked up only when pbStep has a window; buildForm removes both bars together,
    // so otherwise both handles stay empty.
    if (hasProgressBars()) {
        m_data->pbStep = m_form->control("pbStep");
        m_data->pbOverall = m_form->control("pbOverall");
    }

    // The event's arguments are not passed on; each handler reads what it needs from the window
    // itself.
    m_form->onEvent = [this](const std::string& control, const std::string& event, std::vector<com::Variant>&) {
        for (const EventRoute& route : kEventRoutes)
            if (route.control == control && route.event == event) return (this->*route.handler)();
    };
    // The window manager's close button behaves like the close box of the window frame.
    m_form->onCloseRequest = [this] { ctlForm_CloseWindow(); };
}

frmMain::~frmMain() = default;

std::span<const frmMain::EventRoute> frmMain::eventRoutes() noexcept { return kEventRoutes; }

// Without a form there are no bars either.
bool frmMain::hasProgressBars() const noexcept { return m_form && m_form->controlWindow("pbStep") != 0; }

namespace {

// Text boxes are read and written through their "ReturnText" property.
std::string boxText(const win::Form& form, const char* box) { return form.control(box).get("ReturnText").toText(); }
void setBoxText(const win::Form& form, const char* box, const std::string& text) {
    form.control(box).put("ReturnText", text);
}

// Counted as a QString's length rather than in std::string bytes, so a caret position set from it
// is in the box's own units.
std::int32_t characterCount(const std::string& text) {
    return static_cast<std::int32_t>(win::qt::toQString(text).size());
}

QWidget* widgetOf(const win::Form& form, const char* control) { return win::qt::widgetOf(form.controlWindow(control)); }

void giveFocus(win::Form& form, const char* control) { form.setFocus(control); }

bool isShown(const win::Form& form, const char* control) { return form.isVisible(control); }

void setShown(win::Form& form, const char* control, bool shown) {
    form.setVisible(control, shown ? win::Visibility::Shown : win::Visibility::Hidden);
    // A shown control is also brought to the front so it is not left under its sibling controls.
    if (shown) form.raise(control);
}

void setEnabled(const win::Form& form, const char* control, bool enabled) {
    form.control(control).put("Enabled", enabled);
}
bool isEnabled(const win::Form& form, const char* control) { return form.control(control).get("Enabled").toBool(); }

std::int32_t checkValue(const win::Form& form, const char* box) { return form.control(box).get("Value").toInt32(); }
void setCheckValue(const win::Form& form, const char* box, std::int32_t value) {
    form.control(box).put("Value", value);
}

// An image path as the settings keep it: absolute, so that a later run from another folder finds
// the file the user chose. "" (no image) stays "".
std::string storedImagePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If no absolute path can be formed, the text is kept as typed.
    if (error) return path;
    // "." parts go; ".." parts stay, since a link in the path may lead elsewhere than its parent.
    std::filesystem::path clean;
    // Example from /home/u: "./a/./b.hex" becomes "/home/u/./a/./b.hex", and dropping the "."
    // parts gives "/home/u/a/b.hex".
    for (const std::filesystem::path& part : absolute)
        if (part != ".") clean /= part;
    return clean.string();
}

// Runs one statement whose failure is skipped.
template <typename Statement>
void ignoringFailures(Statement statement) {
    // Used where later steps must run whatever this one does: a failure of any type is caught and
    // closed with kv::endCurrentFailure instead of passed on.
    try {
        statement();
    } catch (...) {
        kv::endCurrentFailure();
    }
}


// Holds a flag up for the life of a scope, however the scope is left.
class RaisedFlag {
public:
    // Lets returnToSettings tell that a job is still running, and lowers the flag again even when
    // InternalStart throws out of the scope.
    explicit RaisedFlag(bool& flag) noexcept : m_flag(flag) { m_flag = true; }
    ~RaisedFlag() { m_flag = false; }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& m_flag;
};

// What a number box refused, in the words of both run modes (standard error and the window).
std::string numberRefusal(const char* box, const std::string& held, const std::string& correctedTo, bool outOfRange,
                          bool negative, std::string_view smallest, std::string_view largest) {
    // Three outcomes: a changed box reports its new text, else an overflow names the bound on the
    // number's side, else the text was no number. Example: box "txtPort", held and corrected
    // "abc", not out of range: txtPort refused "abc" (not a number; left as it was); the job did
    // not start.
    std::string text = std::string(box) + " refused \"" + hints::printable(held) + "\"";
    if (correctedTo != held)
        text += " and now holds \"" + hints::printable(correctedTo) + "\"";
    else if (outOfRange)
        text += std::string(" (out of range: ") + (negative ? "at least " : "at most ") +
                std::string(negative ? smallest : largest) + "; left as it was)";
    else
        text += " (not a number; left as it was)";
    return text + "; the job did not start";
}

// The password itself stays out of it: the terminal may be logged, the screen seen by others.
std::string passwordRefusal(bool corrected) {
    return std::string(
               "txtPassword refused the password: it must be hexadecimal byte pairs in upper case, each "
               "followed by one blank, such as \"3A 91 5C 07 D2 \"") +
           (corrected ? "; the box now holds it in that form" : "") + "; the job did not start";
}

}  // namespace

void frmMain::Form_Load() try {
    KV_PROC;
    // The window takes the size of the ctlForm frame and cannot be resized.
    if (QWidget* frame = widgetOf(*m_form, "ctlForm")) win::qt::widgetOf(m_form->handle())->setFixedSize(frame->size());
    KV_STMT;
    // Each box takes the settings file's value, else a shared file's, else the Setting's initial
    // one.
    for (const Setting& setting : kTextSettings)
        setBoxText(*m_form, setting.box, objIniFile.ReadEntry(kSection, setting.key, setting.initial));
    KV_STMT;
    for (const Setting& setting : kCheckSettings)
        setCheckValue(*m_form, setting.box,
                      objIniFile.ReadEntry(kSection, setting.key, setting.initial) == "1" ? chk_Checked : chk_None);

    KV_STMT;
    // Puts the caret after the path's last character.
    m_form->control("txtHEX").put("SelStart", characterCount(boxText(*m_form, "txtHEX")));
    KV_STMT;
    m_form->control("txtEEP").put("SelStart", characterCount(boxText(*m_form, "txtEEP")));
    KV_STMT;
    // The box shows the placeholder whatever is stored.
    setBoxText(*m_form, "txtPassword", kPlaceholder);

    const modCommandLine::Arguments args = modCommandLine::ParseCommandLine();
    // A run without arguments, or with the interactive option, has a person at the window.
    const bool interactive = args.empty() || modCommandLine::ParameterGiven(args, modCommandLine::options::Interactive);
    KV_STMT;
    // The warning needs someone to read it and a display to show it on; other runs go on without
    // it.
    if (const std::vector<std::string> problems = objIniFile.readProblems();
        !problems.empty() && interactive && !win::Application::headless()) {
        std::string text;
        for (const std::string& problem : problems) text += problem + ".\n";
        win::messageBox(text + "\nThe settings in it are not used, and saving is refused until it can be read.",
                        "Settings", win::MessageIcon::Warning);
    }
    // Without arguments the window just waits for the user.
    if (args.empty()) return;

    using namespace modCommandLine::options;
    KV_STMT;
    // Help ends the run: printed for a terminal, shown in a box when there is a display, then the
    // window closes.
    if (modCommandLine::ParameterGiven(args, Help)) {
        const std::string text = modCommandLine::helpText();
        std::cout << text << std::flush;
        if (!win::Application::headless())
            win::columnsBox(text, std::string(modCommandLine::kHelpTitle), win::MessageIcon::Information);
        CloseWindow();
        return;
    }

    // A missing option, or one that is empty or all blanks, counts as not given, so the box keeps
    // the value from the settings.
    auto given = [&](std::span<const std::string_view> spellings) -> std::optional<std::string> {
        std::string value = modCommandLine::ParameterValue(args, spellings);
        if (kv::trimBlanks(value).empty()) return std::nullopt;
        return value;
    };
    KV_STMT;
    if (auto v = given(Port)) setBoxText(*m_form, "txtPort", *v);
    KV_STMT;
    if (auto v = given(Baud)) setBoxText(*m_form, "txtBaud", *v);
    KV_STMT;
    if (auto v = given(MHz)) setBoxText(*m_form, "txtMHz", *v);
    KV_STMT;
    if (auto v = given(Hex)) setBoxText(*m_form, "txtHEX", *v);
    KV_STMT;
    if (auto v = given(Eep)) setBoxText(*m_form, "txtEEP", *v);
    KV_STMT;
    // Any non-blank value other than "1" unchecks the box.
    if (auto v = given(Download)) setCheckValue(*m_form, "chkDownload", *v == "1" ? chk_Checked : chk_None);
    KV_STMT;
    if (auto v = given(Verify)) setCheckValue(*m_form, "chkVerify", *v == "1" ? chk_Checked : chk_None);
    KV_STMT;
    if (auto v = given(Reset)) setCheckValue(*m_form, "chkReset", *v == "1" ? chk_Checked : chk_None);
    KV_STMT;
    // Replaces the placeholder, so UserInterfaceStart checks this value as a typed password.
    if (auto v = given(Password)) setBoxText(*m_form, "txtPassword", *v);

    KV_STMT;
    // Without the interactive option the run is unattended: the timer starts the job once events
    // run, progress may go to the terminal, and the settings are saved only with the save option.
    if (!modCommandLine::ParameterGiven(args, Interactive)) {
        m_mode = RunMode::Unattended;
        m_data->terminal.setOutput(TerminalProgress::Output::WhenTerminal);
        blnSaveSettings = modCommandLine::ParameterGiven(args, Save);
        m_form->timer("timerMain")->setEnabled(true);
    }
}
KV_HANDLER("frmMain.Form_Load")

void frmMain::show() {
    m_form->show();
    win::activateWindow(m_form->handle());
    giveFocus(*m_form, "cmdStart");
}

void frmMain::reportRefusal(const char* box, const std::string& text) {
    // In an unattended run the text goes to standard error only; no box is shown and the focus
    // stays where it is.
    if (m_mode == RunMode::Unattended) {
        std::cerr << "korvid: " << text << std::endl;
        return;
    }
    // A corrected box alone passes unseen (the password box masks what it holds), and a box left
    // as it was says nothing at all; the focus goes where the correction is to be made.
    ignoringFailures([&] { m_seams.showMessage(text, "Attention:", win::MessageIcon::Warning); });
    ignoringFailures([&] { giveFocus(*m_form, box); });
}

void frmMain::saveSettings() try {
    KV_PROC;
    // One transaction: another program saving at the same time sees all of these keys or none.
    // A key whose value the shared files (a line's /etc/korvid) already give is taken out of the
    // user's file instead, so that the line's later changes still reach this user.
    std::vector<profile::Change> colChanges;
    // A key whose new value equals the shared files' one becomes a removal; any other is written.
    // Example: with shared Baud "115200", a box holding "115200" removes Baud from the user's
    // file, and one holding "9600" writes it.
    auto write = [&](const char* key, const std::string& value) {
        const std::optional<std::string> shared = objIniFile.readSharedEntry(kSection, key);
        colChanges.push_back({key, shared && *shared == value ? std::nullopt : std::optional<std::string>(value)});
    };
    KV_STMT;
    const std::string strBox = boxText(*m_form, "txtPassword");
    KV_STMT;
    // Scrambled anew at each save, the password never equals a shared value: it is always written.
    if (strBox != kPlaceholder) colChanges.push_back({"Password", modSecurity::ScrambleText(strBox)});
    KV_STMT;
    for (const Setting& setting : kTextSettings) {
        const std::string strValue = boxText(*m_form, setting.box);
        write(setting.key, setting.imagePath ? storedImagePath(strValue) : strValue);
    }
    KV_STMT;
    for (const Setting& setting : kCheckSettings)
        write(setting.key, checkValue(*m_form, setting.box) == chk_Checked ? "1" : "0");
    KV_STMT;
    if (objIniFile.writeEntries(kSection, colChanges) != 0) return;

    // A failed save does not stop the job: it is reported on standard error in both modes, and in
    // a box too when someone is at the window.
    const std::string strText = "Cannot save the settings to " + objIniFile.file() + ": " +
                                objIniFile.lastWriteReason() + "; the job runs with the window's values";
    std::cerr << "korvid: " << hints::printable(strText) << std::endl;
    KV_STMT;
    if (m_mode == RunMode::Interactive) m_seams.showMessage(strText, "Settings", win::MessageIcon::Warning);
}
KV_RETHROW("frmMain.saveSettings")

bool frmMain::UserInterfaceStart(bool blnSave) try {
    KV_PROC;
    // Cleared so that a refusal before the job counts the list's older lines as not this
    // attempt's; returnToSettings then clears them.
    m_blnJobListed = false;
    // Each number box must hold a whole number that the integer type reads without rounding.
    auto accepted = [&](const char* box, auto toWhole) {
        using Whole = decltype(toWhole(std::string()));
        // Whole, the type toWhole returns, gives the bounds named in an out-of-range refusal.
        std::string text;
        ignoringFailures([&] { text = boxText(*m_form, box); });
        std::optional<std::int64_t> whole;
        std::optional<double> number;
        bool outOfRange = false;
        // A conversion that fails with an overflow marks the text as out of range; any other
        // failure only leaves whole empty.
        try {
            whole = toWhole(text);
        } catch (...) {
            outOfRange = kv::endCurrentFailure().number == kv::ErrOverflow;
        }
        ignoringFailures([&] { number = kv::toDouble(text); });
        // Accepted only when both readings exist and agree; a whole number that differs from the
        // double reading means the integer conversion changed the text's value.
        if (whole && number && static_cast<double>(*whole) == *number) return true;
        std::string corrected = text;
        // The box gets the integer reading, so the refusal can say what it now holds and a second
        // start finds a valid number.
        if (whole) {
            corrected = std::to_string(*whole);
            ignoringFailures([&] { setBoxText(*m_form, box, corrected); });
        }
        // The sign of the double reading picks the bound: a negative number names the minimum.
        reportRefusal(box, numberRefusal(box, text, corrected, outOfRange, number && *number < 0,
                                         std::to_string(std::numeric_limits<Whole>::min()),
                                         std::to_string(std::numeric_limits<Whole>::max())));
        return false;
    };
    // Checked in this order, and the first refusal stops the start, so at most one message is
    // shown.
    if (!accepted("txtPort", [](const std::string& t) { return kv::toInt16(t); })) return false;
    if (!accepted("txtBaud", [](const std::string& t) { return kv::toInt32(t); })) return false;
    if (!accepted("txtMHz", [](const std::string& t) { return kv::toInt32(t); })) return false;

    std::string strPassword;
    ignoringFailures([&] { strPassword = boxText(*m_form, "txtPassword"); });
    // The placeholder means the stored password is kept and needs no check.
    if (strPassword != kPlaceholder) {
        const modHexConv::Notation notation = modHexConv::readNotation(strPassword);
        // The box first gets the text as the notation reads it, then, when the bytes could be read
        // but the spelling is not exact, the canonical form.
        ignoringFailures([&] { setBoxText(*m_form, "txtPassword", notation.typed); });
        const std::optional<std::string> strCanonical =
            notation.bytes ? std::optional<std::string>(notation.canonical) : std::nullopt;
        if (!notation.exact()) {
            if (strCanonical) ignoringFailures([&] { setBoxText(*m_form, "txtPassword", *strCanonical); });
            reportRefusal("txtPassword", passwordRefusal(strCanonical.has_value()));
            return false;
        }
    }

    KV_STMT;
    // InternalStart takes the password from the settings file, so a typed one that is not saved is
    // not used; in an unattended run the hint says so and whether a stored one exists.
    if (!blnSave && m_mode == RunMode::Unattended && strPassword != kPlaceholder) {
        bool blnStored = true;
        ignoringFailures(
            [&] { blnStored = !modSecurity::UnscrambleText(objIniFile.ReadEntry("General", "Password", "")).empty(); });
        std::cerr << hints::passwordNotSaved(blnStored) << std::endl;
    }

    KV_STMT;
    // Saving comes before the job so that InternalStart reads the password just typed.
    if (blnSave) saveSettings();

    KV_STMT;
    // Both buttons are off during the job; only Close comes back afterwards, and Start waits until
    // Close hides the progress frame.
    setEnabled(*m_form, "cmdStart", false);
    KV_STMT;
    setEnabled(*m_form, "cmdClose", false);
    bool blnResult = false;
    {
        const RaisedFlag running(m_blnJobRunning);
        KV_STMT;
        blnResult = InternalStart();
    }
    // If InternalStart throws, these lines are skipped; the caller's handler restores the buttons
    // through returnToSettings, which the already lowered flag allows.
    KV_STMT;
    setEnabled(*m_form, "cmdClose", true);
    ignoringFailures([&] { giveFocus(*m_form, "cmdClose"); });
    return blnResult;
}
KV_RETHROW("frmMain.UserInterfaceStart")

void frmMain::AddLine(const std::string& line) {
    m_form->listBox("lstLogging")->addItem(line);
    // In an unattended run the line also goes to standard output, after the terminal progress line
    // is ended so the two do not share a line.
    if (m_mode == RunMode::Unattended) {
        m_data->terminal.finish();
        std::cout << hints::printable(line) << std::endl;
    }
}

bool frmMain::InternalStart() try {
    KV_PROC;
    KV_STMT;
    // Taken from the settings, not from the box; a missing key gives "" and so an empty password.
    const std::string strPassword =
        modHexConv::DeHex(modSecurity::UnscrambleText(objIniFile.ReadEntry(kSection, "Password", "")));

    Data& d = *m_data;
    KV_STMT;
    // The step bar is reset to 0 of 1 for this job.
    if (d.pbStep) {
        d.pbStep.put("Min", std::int32_t{0});
        d.pbStep.put("Value", std::int32_t{0});
        d.pbStep.put("Max", std::int32_t{1});
    }
    job::JobRequest request;
    KV_STMT;
    request.download = checkValue(*m_form, "chkDownload") == chk_Checked;
    KV_STMT;
    request.verify = checkValue(*m_form, "chkVerify") == chk_Checked;
    KV_STMT;
    request.ending = checkValue(*m_form, "chkReset") == chk_Checked ? job::Ending::Reset : job::Ending::Logout;
    // One step always, plus one for each chosen action. Example: Download and Verify checked,
    // Reset not: 1 + 1 + 1 + 0 = 3.
    const std::int32_t lngSteps =
        1 + (request.download ? 1 : 0) + (request.verify ? 1 : 0) + (request.ending == job::Ending::Reset ? 1 : 0);
    KV_STMT;
    if (d.pbOverall) {
        d.pbOverall.put("Min", std::int32_t{0});
        d.pbOverall.put("Value", std::int32_t{0});
        d.pbOverall.put("Max", lngSteps);
    }

    // From here on the list holds this job's lines, and returnToSettings keeps them.
    m_form->listBox("lstLogging")->clear();
    m_blnJobListed = true;
    KV_STMT;
    setShown(*m_form, "frmProgress", true);
    KV_STMT;
    // Lets the cleared list and the shown frame be drawn before runJob is called.
    kv::processEvents();

    KV_STMT;
    // The boxes were checked by UserInterfaceStart, so these conversions read accepted whole
    // numbers.
    request.port = job::portNumbered(kv::toInt16(boxText(*m_form, "txtPort")));
    KV_STMT;
    request.baud = kv::toInt32(boxText(*m_form, "txtBaud"));
    KV_STMT;
    request.clockHz = kv::toInt32(boxText(*m_form, "txtMHz"));
    request.password = strPassword;
    request.flashFile = boxText(*m_form, "txtHEX");
    request.eepromFile = boxText(*m_form, "txtEEP");

    // The job's lines go to the message list; the step bar and, in a terminal, the progress line
    // follow the transfers; the overall bar counts the steps done.
    class Observer : public job::JobObserver {
    public:
        Observer(frmMain& form, Data& data, std::int32_t steps)
            : m_form(form), m_data(data), m_pbStep(data), m_steps(steps) {}
        void info(const std::string& text) override { m_form.AddLine("[I] " + text); }
        void error(const std::string& text) override { m_form.AddLine("[E] " + text); }
        void stepEnded(job::Step step, const job::JobOutcome& sofar, double) override {
            // The end of a transfer ends its terminal progress line.
            if (step == job::Step::Download || step == job::Step::Verify) m_data.terminal.finish();
            // Once a step has failed, the overall bar stops where it is.
            if (!sofar.succeeded()) return;
            // Finish fills the bar whatever steps ran. Example with 3 steps: Download gives 1,
            // Verify 2, Finish 3.
            m_overall = step == job::Step::Finish ? m_steps : m_overall + 1;
            if (m_data.pbOverall) m_data.pbOverall.put("Value", m_overall);
        }
        ProgressIndicator* stepProgress() override { return &m_pbStep; }

    private:
        frmMain& m_form;
        Data& m_data;
        Data::StepProgress m_pbStep;
        std::int32_t m_steps;
        std::int32_t m_overall = 0;
    } observer(*this, d, lngSteps);

    KV_STMT;
    const job::JobOutcome outcome = job::runJob(request, observer);
    // In an unattended run the usual cause of a failure follows on standard error.
    if (!outcome.succeeded() && m_mode == RunMode::Unattended)
        if (const std::optional<std::string> hint = hints::afterError(outcome, !strPassword.empty()))
            std::cerr << *hint << std::endl;
    return outcome.succeeded();
}
KV_RETHROW("frmMain.InternalStart")

void frmMain::timerMain_Timer() {
    try {
        KV_PROC;
        // Turned off first so the timer starts the job only once.
        m_form->timer("timerMain")->setEnabled(false);
        KV_STMT;
        const bool blnResult = UserInterfaceStart(blnSaveSettings);
        // The exit code tells the calling script whether the job succeeded.
        const int intExitCode = blnResult ? 0 : 1;
        if (modCOMM::stopSignal() != 0) std::cerr << "korvid: interrupted" << std::endl;
        KV_STMT;
        modFunctions::WaitWithEvent(0, 0, 200, 50);
        KV_STMT;
        // With the default seam the process ends here.
        m_seams.endProcess(intExitCode);
    } catch (...) {
        modError::ShowErrorReport("frmMain.timerMain_Timer");
        // A failed unattended run must not look like success to the script that started it, and
        // without a display nobody could close the window.
        m_seams.endProcess(1);
    }
}

void frmMain::cmdStart_Click() try {
    KV_PROC;
    KV_STMT;
    // A click always saves the settings before the job.
    UserInterfaceStart(true);
    // The signal asked for the program to end; the job was stopped first to leave the port usable.
    if (modCOMM::stopSignal() != 0) {
        std::cerr << "korvid: interrupted" << std::endl;
        m_seams.endProcess(1);
    }
} catch (...) {
    const kv::ErrorRecord failure = kv::describe(std::current_exception());
    modError::ShowErrorReport("frmMain.cmdStart_Click");
    // returnToSettings does nothing while a job is still running.
    returnToSettings("frmMain.cmdStart_Click", failure);
}

void frmMain::cmdClose_Click() try {
    KV_PROC;
    KV_STMT;
    // With the progress frame shown, Close only returns to the settings and turns Start back on;
    // otherwise it ends the program.
    if (isShown(*m_form, "frmProgress")) {
        setShown(*m_form, "frmProgress", false);
        setEnabled(*m_form, "cmdStart", true);
        giveFocus(*m_form, "cmdStart");
    } else {
        CloseWindow();
    }
} catch (...) {
    const kv::ErrorRecord failure = kv::describe(std::current_exception());
    modError::ShowErrorReport("frmMain.cmdClose_Click");
    returnToSettings("frmMain.cmdClose_Click", failure);
}

void frmMain::returnToSettings(const std::string& function, const kv::ErrorRecord& failure) noexcept {
    // A handler that ran during one of the job's waits leaves the buttons to the job's own end.
    if (m_blnJobRunning) return;
    // Each step is guarded on its own, so one failure does not keep the buttons off and nothing
    // leaves this noexcept function.
    ignoringFailures([&] {
        win::ListBox& list = *m_form->listBox("lstLogging");
        // Lines of an earlier job would read as this attempt's.
        if (!m_blnJobListed) list.clear();
        list.addItem("[E] An error has occurred in " + function + ": " + failure.description + " (error " +
                     std::to_string(failure.number) + ")");
    });
    ignoringFailures([&] { setShown(*m_form, "frmProgress", false); });
    ignoringFailures([&] { setEnabled(*m_form, "cmdStart", true); });
    ignoringFailures([&] { setEnabled(*m_form, "cmdClose", true); });
    ignoringFailures([&] { giveFocus(*m_form, "cmdStart"); });
}

void frmMain::ctlForm_CloseWindow() try {
    KV_PROC;
    KV_STMT;
    // Close is off during a job, so the frame's close box is ignored then too.
    if (isEnabled(*m_form, "cmdClose")) CloseWindow();
}
KV_HANDLER("frmMain.ctlForm_CloseWindow")

void frmMain::CloseWindow() {
    m_ending = Ending::Closed;
    // The timer is stopped so that an unattended start cannot follow, as after the help text.
    m_form->timer("timerMain")->setEnabled(false);
    m_form->hide();
    win::Application::quit(0);
}

void frmMain::txtPassword_GotFocus() try {
    KV_PROC;
    KV_STMT;
    // The placeholder goes as soon as the box is entered, so typing starts from an empty box.
    if (boxText(*m_form, "txtPassword") == kPlaceholder) setBoxText(*m_form, "txtPassword", "");
}
KV_HANDLER("frmMain.txtPassword_GotFocus")

void frmMain::txtPassword_LostFocus() try {
    KV_PROC;
    KV_STMT;
    // An empty box gets the placeholder back, which means the stored password is kept.
    if (boxText(*m_form, "txtPassword").empty()) setBoxText(*m_form, "txtPassword", kPlaceholder);
}
KV_HANDLER("frmMain.txtPassword_LostFocus")

void frmMain::chooseFile(const char* buttonName, const char* boxName) try {
    KV_PROC;
    KV_STMT;
    // The dialog accepts only an existing file, and its default extension is "hex".
    OpenFileName request{.Filename = "",
                         .FileTitle = "",
                         .FileMustExist = true,
                         .MultiSelect = false,
                         .ReadOnly = false,
                         .HideReadOnly = false,
                         .Filter = "All (*.*)|*.*|Flash files (*.fls)|*.fls|Hex files (*.hex)|*.hex",
                         .FilterIndex = 1,
                         .InitDir = std::nullopt,
                         .DlgTitle = std::nullopt,
                         .DefaultExt = "hex",
                         .Owner = m_form->handle(),
                         .flags = 0};
    KV_STMT;
    // A cancelled dialog gives "", which leaves the box as it was.
    const std::string strFile = m_seams.chooseFile(request) ? request.Filename : std::string();
    KV_STMT;
    // Turned off and on again and then focused, to take the focus back from the dialog.
    setEnabled(*m_form, buttonName, false);
    KV_STMT;
    setEnabled(*m_form, buttonName, true);
    ignoringFailures([&] { giveFocus(*m_form, buttonName); });
    KV_STMT;
    kv::processEvents();
    KV_STMT;
    if (!strFile.empty()) {
        setBoxText(*m_form, boxName, strFile);
        m_form->control(boxName).put("SelStart", characterCount(strFile));
    }
}
KV_RETHROW("frmMain.chooseFile")

void frmMain::cmdHEX_Click() try {
    KV_PROC;
    KV_STMT;
    chooseFile("cmdHEX", "txtHEX");
} catch (...) {
    modError::ShowErrorReport("frmMain.cmdHEX_Click");
    // The button is turned back on in case the failure came between the two Enabled steps of
    // chooseFile.
    ignoringFailures([&] { setEnabled(*m_form, "cmdHEX", true); });
}

void frmMain::cmdEEP_Click() try {
    KV_PROC;
    KV_STMT;
    chooseFile("cmdEEP", "txtEEP");
} catch (...) {
    modError::ShowErrorReport("frmMain.cmdEEP_Click");
    ignoringFailures([&] { setEnabled(*m_form, "cmdEEP", true); });
}

void frmMain::lstLogging_Click() try {
    KV_PROC;
    win::ListBox& lst = *m_form->listBox("lstLogging");
    KV_STMT;
    // Nothing is shown without a selection, or while a job runs and Close is off.
    if (lst.listIndex() < 0 || !isEnabled(*m_form, "cmdClose")) return;
    const std::string strLine = lst.list(lst.listIndex());
    // Lines begin with "[I] " or "[E] ": the letter at index 1 picks the box's title and icon, and
    // the text from index 3 on is the message.
    const bool blnError = strLine.size() > 1 && strLine[1] == 'E';
    KV_STMT;
    m_seams.showMessage(
        strLine.size() > 3 ? strLine.substr(3) : std::string(),
        blnError ? "Attention:" : "Information:", blnError ? win::MessageIcon::Warning : win::MessageIcon::Information);
    // The selection is cleared once the message has been shown.
    lst.setListIndex(-1);
    KV_STMT;
    setEnabled(*m_form, "cmdClose", false);
    KV_STMT;
    setEnabled(*m_form, "cmdClose", true);
    KV_STMT;
    kv::processEvents();
    KV_STMT;
    giveFocus(*m_form, "cmdClose");
} catch (...) {
    modError::ShowErrorReport("frmMain.lstLogging_Click");
    // "Close" is turned off and on above to take the focus back; it must not stay off.
    if (!m_blnJobRunning) ignoringFailures([&] { setEnabled(*m_form, "cmdClose", true); });
}

void frmMain::cmdClose_LostFocus() try {
    KV_PROC;
    KV_STMT;
    // While the progress frame is shown, the focus goes back to Close whenever it leaves.
    if (isShown(*m_form, "frmProgress")) ignoringFailures([&] { giveFocus(*m_form, "cmdClose"); });
}
KV_HANDLER("frmMain.cmdClose_LostFocus")

}  // namespace korvid
