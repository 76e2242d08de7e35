// SPDX-License-Identifier: MIT
// The open-file dialog, driven as a user would: a timer finds the dialog among the top-level
// windows while GetOpenFileName waits in it, types a name and accepts or cancels.

#include "korvid/app/clsCommonDialog.h"

#include "base/testsupport/ScratchFolder.h"
#include "platform/window/QtBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace {

using kvtest::ScratchFolder;
using namespace std::string_literals;

// This returns the first visible top-level widget of type T, or nullptr if there is none.
// qobject_cast yields null for widgets of other types, which skips them.
template <class T>
T* shownTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) return found;
    return nullptr;
}

// Plays steps against the dialog from a timer while the dialog runs its own event loop. Each
// step returns true when done; a step that waits (for a window to show) returns false to be
// tried again. A script that stalls for 10 s cancels every open dialog, so a test never hangs.
class DialogScript {
public:
    using Step = std::function<bool()>;

    // The 10 ms timer keeps firing inside the dialog's own modal loop. That is how steps run while
    // GetOpenFileName blocks.
    DialogScript() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    // Steps run in the order they were added, and the returned reference lets calls be chained.
    DialogScript& then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // Call this before the blocking dialog call. The clock starts the first step's 10 s allowance.
    void start() {
        m_started = std::chrono::steady_clock::now();
        m_timer.start();
    }
    // A stall also clears the steps, so finished() can be true after a stall. run() therefore
    // checks stalled() separately.
    bool finished() const { return m_steps.empty(); }
    bool stalled() const { return m_stalled; }

    QFileDialog* dialog = nullptr;
    std::string warning;  // text of the last message box the dialog showed

    // Waits for the file dialog.
    DialogScript& waitForDialog() {
        return then([this] {
            dialog = shownTopLevel<QFileDialog>();
            return dialog != nullptr;
        });
    }
    DialogScript& typeName(const std::string& name) {
        return then([this, name] {
            // The step returns false until the line edit named "fileNameEdit" exists, so it is
            // simply retried.
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!edit) return false;
            edit->setText(QString::fromStdString(name));
            return true;
        });
    }
    // Accepting runs the dialog's own checks, which may open a nested message box.
    DialogScript& accept() {
        return then([this] {
            // accept() runs on a zero-delay single shot, so this step returns and is popped first.
            // A message box opened by accept() runs its own loop, in which tick would fire again.
            // If this step were still at the front, it would be repeated. Using the dialog as
            // context drops the call if the dialog is gone.
            QTimer::singleShot(0, dialog, [d = static_cast<QDialog*>(dialog)] { d->accept(); });
            return true;
        });
    }
    DialogScript& cancel() {
        return then([this] {
            dialog->reject();
            return true;
        });
    }
    DialogScript& closeWarning() {
        return then([this] {
            // The box's text is kept in `warning` before the box is rejected, so a test can check
            // what it said.
            QMessageBox* box = shownTopLevel<QMessageBox>();
            if (!box) return false;
            warning = box->text().toStdString();
            box->reject();
            return true;
        });
    }

private:
    // An empty queue stops the timer. A step that succeeds is popped and restarts the clock, so
    // the 10 s limit applies to each step, not to the whole script.
    void tick() {
        if (m_steps.empty()) {
            m_timer.stop();
            return;
        }
        if (m_steps.front()()) {
            m_steps.pop_front();
            m_started = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - m_started > std::chrono::seconds(10)) {
            m_stalled = true;
            m_steps.clear();
            // QMessageBox is also a QDialog, so this rejects a nested warning as well as the file
            // dialog. Every open loop then returns, and GetOpenFileName with it.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        }
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_started;
    bool m_stalled = false;
};

struct CommonDialogTest : ::testing::Test {
    ScratchFolder folder;
    // ShowAnyway makes the dialog appear even on the offscreen platform. The default constructor
    // in the last test shows nothing.
    clsCommonDialog dialog{clsCommonDialog::Display::ShowAnyway};
    DialogScript script;
    OpenFileName request;

    void SetUp() override {
        kvtest::writeText(folder.path("firmware.hex"), ":00000001FF\n");
        kvtest::writeText(folder.path("data.eep"), ":00000001FF\n");
        request.InitDir = folder.path();
        // The filter has three pairs and a trailing bar. FilterIndex picks them from 1 upward.
        request.Filter = "Intel HEX (*.hex)|*.hex;*.fls|EEPROM (*.eep)|*.eep|All (*.*)|*.*|";
    }
    // The script starts before the blocking call, because no code after that call runs until the
    // dialog closes.
    bool run() {
        script.start();
        const bool chosen = dialog.GetOpenFileName(request);
        EXPECT_TRUE(script.finished()) << "the dialog closed before the script ended";
        EXPECT_FALSE(script.stalled()) << "the script stalled; the dialog was cancelled";
        return chosen;
    }
};

// Every output is reset on cancel: names and Filter become empty, FilterIndex becomes -1 and flags
// 0, whatever the request held before.
TEST_F(CommonDialogTest, CancelEmptiesTheOutputs) {
    request.Filename = "firmware.hex";
    request.FileTitle = "old";
    request.flags = 0x8;
    script.waitForDialog().cancel();
    EXPECT_FALSE(run());
    EXPECT_EQ(request.Filename, "");
    EXPECT_EQ(request.FileTitle, "");
    EXPECT_EQ(request.Filter, "");
    EXPECT_EQ(request.FilterIndex, -1);
    EXPECT_EQ(request.flags, 0);
    EXPECT_EQ(dialog.APIReturn(), 0);
    EXPECT_EQ(dialog.ExtendedError(), 0);
}

// FilterIndex 2 pre-selects "EEPROM (*.eep)". The step then switches to the first filter, so the
// result reports index 1. Filter shrinks to that one pair, with description and pattern joined by
// a NUL.
TEST_F(CommonDialogTest, ChosenFileGivesPathTitleFilterAndIndex) {
    request.DlgTitle = "Flash-Datei";
    request.FilterIndex = 2;
    std::string title, selected, folderShown;
    script.waitForDialog()
        .then([&] {
            title = script.dialog->windowTitle().toStdString();
            selected = script.dialog->selectedNameFilter().toStdString();
            folderShown = script.dialog->directory().absolutePath().toStdString();
            script.dialog->selectNameFilter(script.dialog->nameFilters().at(0));
            return true;
        })
        .typeName("firmware.hex")
        .accept();
    ASSERT_TRUE(run());
    EXPECT_EQ(title, "Flash-Datei");
    EXPECT_EQ(selected, "EEPROM (*.eep)") << "FilterIndex 2 pre-selects the second pair";
    // The expected folder is resolved with canonical before it is compared with the dialog's
    // absolute path.
    EXPECT_EQ(folderShown, std::filesystem::canonical(folder.path()).string());
    EXPECT_EQ(request.Filename, folder.path("firmware.hex"));
    EXPECT_EQ(request.FileTitle, "firmware.hex");
    EXPECT_EQ(request.FilterIndex, 1);
    // The s suffix keeps the embedded NUL. Without it the literal would end at "Intel HEX
    // (*.hex)".
    EXPECT_EQ(request.Filter, "Intel HEX (*.hex)\0*.hex;*.fls"s);
    EXPECT_EQ(request.flags, clsCommonDialog::OFN_FILEMUSTEXIST);
    EXPECT_EQ(dialog.APIReturn(), 1);
}

// Each case uses a fresh script and request. Filename is preset, so accepting without typing
// returns data.eep even under pair 1, whose patterns do not name .eep.
TEST_F(CommonDialogTest, FilterIndexRoundTrip) {
    for (std::int32_t index : {1, 2, 3}) {
        SCOPED_TRACE(index);
        DialogScript again;
        OpenFileName r;
        r.InitDir = folder.path();
        r.Filter = request.Filter;
        r.FilterIndex = index;
        r.Filename = folder.path("data.eep");
        again.waitForDialog().accept();
        again.start();
        ASSERT_TRUE(dialog.GetOpenFileName(r));
        EXPECT_TRUE(again.finished());
        EXPECT_EQ(r.FilterIndex, index) << "the pre-selected pair comes back when the user keeps it";
        EXPECT_EQ(r.Filename, folder.path("data.eep"));
    }
}

TEST_F(CommonDialogTest, NameWithoutExtensionGetsTheDefault) {
    request.DefaultExt = "hex";
    script.waitForDialog().typeName("firmware").accept();
    ASSERT_TRUE(run());
    EXPECT_EQ(request.Filename, folder.path("firmware.hex"));
    EXPECT_EQ(request.FileTitle, "firmware.hex");
    // The typed name had no extension, so "hex" was appended and OFN_EXTENSIONDIFFERENT stays
    // clear.
    EXPECT_EQ(request.flags & clsCommonDialog::OFN_EXTENSIONDIFFERENT, 0);

    // Without FileMustExist a new name is fine, and gets the extension too.
    request.FileMustExist = false;
    // The same request is reused, carrying the outputs of the first run. With FileMustExist off,
    // "neu" is accepted although no such file exists, and it becomes neu.hex.
    DialogScript again;
    again.waitForDialog().typeName("neu").accept();
    again.start();
    ASSERT_TRUE(dialog.GetOpenFileName(request));
    EXPECT_EQ(request.Filename, folder.path("neu.hex"));
}

// Accepting a missing name opens a warning box that names the file, and the dialog stays open. The
// script closes the warning, checks the dialog, then cancels. The result is false and Filename is
// empty.
TEST_F(CommonDialogTest, MissingFileIsRefusedWhileItMustExist) {
    std::string stillOpen;
    script.waitForDialog()
        .typeName("missing.hex")
        .accept()
        .closeWarning()
        .then([&] {
            stillOpen = script.dialog->isVisible() ? "open" : "closed";
            return true;
        })
        .cancel();
    EXPECT_FALSE(run());
    EXPECT_EQ(stillOpen, "open");
    EXPECT_NE(script.warning.find("missing.hex"), std::string::npos) << script.warning;
    EXPECT_EQ(request.Filename, "");
}

// FilterIndex 3 is the "All" pair, so both files are listed. Filename holds both full paths joined
// by a NUL, while FileTitle holds only the first name.
TEST_F(CommonDialogTest, MultiSelectGivesEveryChosenPath) {
    request.MultiSelect = true;
    request.FilterIndex = 3;
    script.waitForDialog().typeName("\"firmware.hex\" \"data.eep\"").accept();
    ASSERT_TRUE(run());
    EXPECT_EQ(request.Filename, folder.path("firmware.hex") + '\0' + folder.path("data.eep"));
    EXPECT_EQ(request.FileTitle, "firmware.hex");
    EXPECT_EQ(request.flags, clsCommonDialog::OFN_FILEMUSTEXIST | clsCommonDialog::OFN_ALLOWMULTISELECT);
}

// Names are the file system's bytes as UTF-8, and no buffer limits their length.
TEST_F(CommonDialogTest, Utf8AndLongPaths) {
    // Folders are nested until the path reaches 400 bytes. Each name holds a "ü", which is two
    // bytes in UTF-8, so byte length and character count differ.
    std::string deep = folder.path();
    while (deep.size() < 400) {
        deep += "/Verzeichnis-für-Firmware-Abbilder";
        std::filesystem::create_directory(deep);
    }
    const std::string file = deep + "/Prüfung ünd Ärger.hex";
    kvtest::writeText(file, ":00000001FF\n");
    request.InitDir = deep;
    script.waitForDialog().typeName("Prüfung ünd Ärger.hex").accept();
    ASSERT_TRUE(run());
    EXPECT_EQ(request.Filename, file);
    EXPECT_GT(request.Filename.size(), 260u);
    EXPECT_EQ(request.FileTitle, "Prüfung ünd Ärger.hex");
}

// A dialog with an owner is looked for as the owner's child instead of among top-level windows.
// The step sets script.dialog so that cancel() can reject it.
TEST_F(CommonDialogTest, OwnerWindowHoldsTheDialog) {
    QWidget owner;
    owner.show();
    request.Owner = win::qt::handleOf(&owner);
    QWidget* parent = nullptr;
    script
        .then([&] {
            auto* d = owner.findChild<QFileDialog*>();
            if (!d || !d->isVisible()) return false;
            script.dialog = d;
            parent = d->parentWidget();
            return true;
        })
        .cancel();
    EXPECT_FALSE(run());
    EXPECT_EQ(parent, &owner);
}

// The probe would reject any file dialog that appeared, so a wrong display decision fails by
// `shown` instead of hanging. The one-second bound shows the call did not wait in a loop. Outputs
// are reset as on cancel.
TEST(CommonDialog, WithoutADisplayNothingIsShown) {
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    clsCommonDialog dialog;  // follows the platform: offscreen means no display
    OpenFileName request;
    request.Filename = "/etc/hostname";
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (QWidget* d = shownTopLevel<QFileDialog>()) {
            shown = true;
            static_cast<QDialog*>(d)->reject();
        }
    });
    probe.start(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(dialog.GetOpenFileName(request));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(shown);
    EXPECT_EQ(request.Filename, "");
    EXPECT_EQ(request.FilterIndex, -1);
    EXPECT_EQ(dialog.APIReturn(), 0);
}

// `pairs` lists the expected description and pattern of each pair. `dialogFilters` holds, at the
// same index, the name filter made from that pair.
struct SplitCase {
    const char* name;
    const char* filter;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> dialogFilters;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class FilterTextTest : public ::testing::TestWithParam<SplitCase> {};

// c.dialogFilters is indexed by the pair count, so each case must list one name filter per pair.
TEST_P(FilterTextTest, PairsAndDialogFilters) {
    const SplitCase& c = GetParam();
    const auto pairs = commondialog::splitFilter(c.filter);
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].description, c.pairs[i].first) << i;
        EXPECT_EQ(pairs[i].pattern, c.pairs[i].second) << i;
        EXPECT_EQ(commondialog::dialogNameFilter(pairs[i]), c.dialogFilters[i]) << i;
    }
}

// Default keeps the pattern's leading space and turns "*.*" into "*". TwoPairsTrailingBar turns
// ";" into a space and makes no pair from the trailing bar. Empty gives no pairs. The last lambda
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTextTest,
    ::testing::Values(SplitCase{"Default", "All (*.*)| *.*", {{"All (*.*)", " *.*"}}, {"All (*.*) (*)"}},
                      SplitCase{"TwoPairsTrailingBar",
                                "HEX|*.hex;*.fls|All|*.*|",
                                {{"HEX", "*.hex;*.fls"}, {"All", "*.*"}},
                                {"HEX (*.hex *.fls)", "All (*)"}},
                      // The colon separates like the bar, so a description must not hold one.
                      SplitCase{"ColonSeparates",
                                "Firmware: HEX|*.hex|",
                                {{"Firmware", " HEX"}, {"*.hex", ""}},
                                {"Firmware (HEX)", "*.hex (*)"}},
                      SplitCase{"ColonAsSeparator", "HEX:*.hex:", {{"HEX", "*.hex"}}, {"HEX (*.hex)"}},
                      SplitCase{"Empty", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
