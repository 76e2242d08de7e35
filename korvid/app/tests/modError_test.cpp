// SPDX-License-Identifier: MIT
#include "korvid/app/modError.h"
#include "base/tests/ExpectFailure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each global records what the report hooks last received, so the tests can read the shown text,
// the title and the clipboard copy after a handler has run.
std::string g_clipboard;
std::string g_boxText;
std::string g_boxTitle;
// When false, fakeClipboard refuses the copy and leaves g_clipboard untouched, as a clipboard that
// cannot be opened would.
bool g_clipboardOpens = true;

bool fakeClipboard(const std::string& text) {
    if (!g_clipboardOpens) return false;
    g_clipboard = text;
    return true;
}
void fakeBox(const std::string& text, const std::string& title) {
    g_boxText = text;
    g_boxTitle = title;
}

class ErrorReportTest : public ::testing::Test {
protected:
    // Every test starts from empty captures, an openable clipboard, the fake hooks and no pending
    // failure, so nothing left over from an earlier test shows up in a report.
    void SetUp() override {
        g_clipboard.clear();
        g_boxText.clear();
        g_boxTitle.clear();
        g_clipboardOpens = true;
        modError::setReportHooks({&fakeClipboard, &fakeBox});
        modError::clearPendingError();
    }
    // Empty hooks after each test; WithoutHooksTheReportGoesToStandardError shows that a report
    // without hooks is printed to standard error.
    void TearDown() override { modError::setReportHooks({}); }
};

// A failure three calls below the handler.
void level3() try {
    KV_PROC;
    KV_STMT;
    // Raised with no source of its own; the expected report still ends its source list with
    // "Korvid", below the three rethrowing levels.
    kv::raise(kv::ErrTypeMismatch);
}
KV_RETHROW("clsKorvid.GetValue")

void level2() try {
    KV_PROC;
    KV_STMT;
    int unused = 0;
    KV_STMT;
    (void)unused, level3();
}
KV_RETHROW("clsKorvid.Value(Get)")

void level1() try {
    KV_PROC;
    KV_STMT;
    level2();
}
KV_RETHROW("frmMain.InternalStart")

void cmdStart_Click() try {
    KV_PROC;
    KV_STMT;
    int steps = 0;
    KV_STMT;
    (void)steps, level1();
}
// The handler for this chain: its second KV_STMT was the last one reached, hence "Last known line
// number: 2" at the end of the expected text.
KV_HANDLER("frmMain.cmdStart_Click")

void timerStart_Timer() try {
    KV_PROC;
    KV_STMT;
    int a = 1;
    KV_STMT;
    int b = 2;
    KV_STMT;
    // The failure is thrown inside the handler itself after its third KV_STMT, so no rethrowing
    // level adds a line: the source is only "Korvid" and the last line number is 3.
    if (a + b == 3) throw kv::Failure(11, "Division by zero", "Korvid");
}
KV_HANDLER("frmMain.timerStart_Timer")

TEST_F(ErrorReportTest, ThreeLevelsGiveFourSourceLines) {
    cmdStart_Click();
    const std::string expected =
        "An error has occurred.  Contact the support with the following information:\r\n"
        "\r\n"
        "\tFunction: frmMain.cmdStart_Click\r\n"
        "\r\n"
        "\tError Source: \r\n"
        "\t\tfrmMain.InternalStart(1)\r\n"
        "\t\tclsKorvid.Value(Get)(2)\r\n"
        "\t\tclsKorvid.GetValue(1)\r\n"
        "\t\tKorvid\r\n"
        "\r\n"
        "\tError Number: 13\r\n"
        "\r\n"
        "\tError Description: Type mismatch\r\n"
        "\r\n"
        "THIS INFORMATION HAS BEEN COPIED TO THE CLIPBOARD.\tLast known line number: 2";
    EXPECT_EQ(g_boxText, expected);
    // The clipboard copy and the box text must match character for character, including the
    // trailing line number.
    EXPECT_EQ(g_clipboard, g_boxText) << "the clipboard holds exactly the text of the box";
    EXPECT_EQ(g_boxTitle, "Korvid");
    // Showing the report must clear the pending failure, so the next handler starts empty.
    EXPECT_TRUE(modError::pendingError().empty());
}

TEST_F(ErrorReportTest, FailureInTheHandlersOwnStatement) {
    timerStart_Timer();
    EXPECT_NE(g_boxText.find("\tError Source: \r\n\t\tKorvid\r\n\r\n\tError Number: 11\r\n"), std::string::npos)
        << g_boxText;
    EXPECT_TRUE(g_boxText.ends_with("CLIPBOARD.\tLast known line number: 3")) << g_boxText;
}

TEST_F(ErrorReportTest, NoStatementNumberLeavesTheLastLineBare) {
    // The report is built from a failure set directly, with no KV_STMT reached, so the text ends
    // after the clipboard sentence and carries no line number.
    modError::setPendingError({5, "Invalid procedure call or argument", "Tavisk.PRNG"});
    modError::ShowErrorReport("frmMain.Form_Load");
    EXPECT_TRUE(g_boxText.ends_with("\r\nTHIS INFORMATION HAS BEEN COPIED TO THE CLIPBOARD.")) << g_boxText;
    // The sources in the first test are split at each ':' onto their own lines; this source has no
    // ':' and so stays whole.
    EXPECT_NE(g_boxText.find("\t\tTavisk.PRNG\r\n"), std::string::npos) << "a source without ':' stands on one line";
    EXPECT_TRUE(modError::pendingError().empty()) << "the report clears the pending failure";
}

TEST_F(ErrorReportTest, ClosedClipboardStillShowsTheReport) {
    // Copying fails, yet the box still carries the clipboard sentence and the report is shown.
    g_clipboardOpens = false;
    cmdStart_Click();
    EXPECT_TRUE(g_clipboard.empty());
    EXPECT_NE(g_boxText.find("THIS INFORMATION HAS BEEN COPIED TO THE CLIPBOARD."), std::string::npos);
}

TEST_F(ErrorReportTest, WithoutHooksTheReportGoesToStandardError) {
    modError::setReportHooks({});
    testing::internal::CaptureStderr();
    cmdStart_Click();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("\tFunction: frmMain.cmdStart_Click\r\n"), std::string::npos) << printed;
}

TEST_F(ErrorReportTest, SaveAndRestoreSurviveANestedFailure) {
    try {
        kv::raise(440, "outer failure", "Korvid");
    } catch (...) {
        // SaveError keeps the outer failure aside before the clean-up code overwrites the pending
        // one with its own.
        modError::SaveError();
        // Clean-up code raising and handling a failure of its own.
        try {
            kv::raise(6, "Overflow");
        } catch (...) {
            modError::setPendingError(kv::describe(std::current_exception()));
        }
        EXPECT_EQ(modError::pendingError().number, 6);
    }
    modError::RestoreError();
    // RestoreError must bring back number, description and source of the outer failure, not the
    // nested Overflow.
    EXPECT_EQ(modError::pendingError(), (kv::ErrorRecord{440, "outer failure", "Korvid"}));
    modError::ShowErrorReport("frmMain.Form_Unload");
    EXPECT_NE(g_boxText.find("\tError Number: 440\r\n"), std::string::npos);
    // The report empties the saved failure too.
    modError::RestoreError();
    EXPECT_TRUE(modError::pendingError().empty());
}

// compare 1 matches without regard to case ("AbAB" with "ab" gives "xx") and 0 matches exactly; an
// empty search text leaves the text as it is, and a replacement containing the search text is not
// searched again ("aaa" gives "aaaaaa").
TEST(ReplaceChars, Table) {
    struct Case {
        const char *text, *find, *replacement;
        int compare;
        const char* result;
    };
    const Case cases[] = {
        {"a:b:c", ":", "\r\n", 1, "a\r\nb\r\nc"},
        {"no colon", ":", "-", 1, "no colon"},
        {"", ":", "-", 0, ""},
        {"AbAB", "ab", "x", 1, "xx"},
        {"AbAB", "ab", "x", 0, "AbAB"},
        {"aaa", "a", "aa", 0, "aaaaaa"},
        {"abc", "", "x", 0, "abc"},
        {"::", ":", "", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modError::ReplaceChars(c.text, c.find, c.replacement, c.compare), c.result) << c.text;
    // A compare value other than 0 or 1 raises ErrInvalidCall, with a source that starts with this
    // function's name.
    EXPECT_FAILURE(modError::ReplaceChars("a", "a", "b", 7), kv::ErrInvalidCall, "modError.ReplaceChars(");
}

}  // namespace
