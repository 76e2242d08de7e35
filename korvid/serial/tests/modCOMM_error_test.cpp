// SPDX-License-Identifier: MIT
// The last-error record: every failure path's text, unexpected failures inside the port
// procedures, and the call trail of the error procedures.

#include "base/tests/ExpectFailure.h"
#include "korvid/serial/tests/SerialFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

using namespace modCOMM;
using namespace serialtest;

namespace {

// The one system call that failOneCall makes fail, and the errno it returns for it. The hook is a
// plain function pointer and cannot capture, so each case sets these two globals before installing
// it.
SystemCall g_failingCall = SystemCall::CreateFile;
int g_failingError = 0;

// Fault hook: returns g_failingError for the chosen call and 0, meaning no fault, for every other
// call. Only one step of the procedure under test fails.
std::int32_t failOneCall(SystemCall call) { return call == g_failingCall ? g_failingError : 0; }

// Makes WriteFile fail with EIO so that CommWrite reaches its error path. Raises error 4711 when
// ClearCommError runs, which the expected texts show happens while the flags suffix of the error
// record is being built.
std::int32_t throwInClearCommError(SystemCall call) {
    if (call == SystemCall::ClearCommError) kv::raise(4711, "hook failure", "Hook");
    return call == SystemCall::WriteFile ? EIO : 0;
}

// Event pump that raises Overflow, so a read that pumps events fails inside the pump rather than
// at a system call.
void throwingPump() { kv::raise(kv::ErrOverflow); }

using SerialErrors = SerialFixture;

// The fixture leaves slot 1 closed, so every procedure reaches its first system call without a
// descriptor. The error number is EBADF (9) each time. CommRead and CommWrite return -1 and the
// others return the number. The text names the step that failed, and only the write's text carries
// the COMM Error Flags suffix.
TEST_F(SerialErrors, ProceduresOnAClosedSlotReportTheBadDescriptor) {
    struct Case {
        const char* name;
        // These are captureless lambdas, so they convert to plain function pointers and the table
        // can stay a const array.
        std::int32_t (*call)();
        std::int32_t result;
        const char* text;
    };
    const Case cases[] = {
        {"CommSet", [] { return CommSet(1, kSettings9600); }, EBADF,
         "Error (9): CommSet (GetCommState) - Bad file descriptor"},
        {"CommFlush", [] { return CommFlush(1); }, EBADF, "Error (9): CommFlush (PurgeComm) - Bad file descriptor"},
        {"CommRead",
         [] {
             std::string data;
             return CommRead(1, data, 2048, false);
         },
         -1, "Error (9): CommRead (ClearCommError) - Bad file descriptor"},
        {"CommWrite", [] { return CommWrite(1, "RSI\r"); }, -1,
         "Error (9): CommWrite (WriteFile) - Bad file descriptor  COMM Error Flags = 0"},
        {"CommSetLine", [] { return CommSetLine(1, LINE_RTS, true); }, EBADF,
         "Error (9): CommSetLine (EscapeCommFunction) - Bad file descriptor"},
        {"CommReadCD",
         [] {
             bool state = true;
             return CommReadCD(1, MS_RLSD_ON, state);
         },
         EBADF, "Error (9): CommReadCD (GetCommModemStatus) - Bad file descriptor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.name;
        std::string text;
        // CommGetError returns the recorded number, whatever the procedure itself returned.
        EXPECT_EQ(CommGetError(text), EBADF) << c.name;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(SerialErrors, EachSystemCallFailureIsRecordedWithItsContext) {
    // What a procedure does to slot 1: it opens it (so it starts closed), uses it, or closes it
    // (after which the slot must be free again, whatever the system said).
    enum class Slot { Opens, Uses, Closes };
    // Each case holds the call to fail, what the procedure does to slot 1, the procedure itself,
    // its expected return and the expected start of the error text.
    struct Case {
        SystemCall call;
        Slot slot;
        std::int32_t (*procedure)(const std::string& device);
        std::int32_t result;
        const char* text;
    };
    // Only open works on a closed slot. The other lambdas assume the loop has already opened slot
    // 1 and ignore the device argument.
    const auto open = [](const std::string& device) { return CommOpen(1, device, kSettings9600); };
    const auto set = [](const std::string&) { return CommSet(1, kSettings9600); };
    const auto read = [](const std::string&) {
        std::string data;
        return CommRead(1, data, 2048, false);
    };
    const Case cases[] = {
        {SystemCall::CreateFile, Slot::Opens, open, EIO, "Error (5): CommOpen (CreateFile) - Input/output error: "},
        {SystemCall::SetupComm, Slot::Opens, open, EIO, "Error (5): CommOpen (SetupComm) - Input/output error"},
        {SystemCall::PurgeComm, Slot::Opens, open, EIO, "Error (5): CommOpen (PurgeComm) - Input/output error"},
        {SystemCall::SetCommTimeouts, Slot::Opens, open, EIO,
         "Error (5): CommOpen (SetCommTimeouts) - Input/output error"},
        {SystemCall::GetCommState, Slot::Opens, open, EIO, "Error (5): CommOpen (GetCommState) - Input/output error"},
        {SystemCall::SetCommState, Slot::Opens, open, EIO, "Error (5): CommOpen (SetCommState) - Input/output error"},
        {SystemCall::GetCommState, Slot::Uses, set, EIO, "Error (5): CommSet (GetCommState) - Input/output error"},
        {SystemCall::SetCommState, Slot::Uses, set, EIO, "Error (5): CommSet (SetCommState) - Input/output error"},
        {SystemCall::PurgeComm, Slot::Uses, [](const std::string&) { return CommFlush(1); }, EIO,
         "Error (5): CommFlush (PurgeComm) - Input/output error"},
        {SystemCall::ClearCommError, Slot::Uses, read, -1, "Error (5): CommRead (ClearCommError) - Input/output error"},
        {SystemCall::ReadFile, Slot::Uses, read, -1,
         "Error (5): CommRead (ReadFile) - Input/output error  COMM Error Flags = 0"},
        {SystemCall::WriteFile, Slot::Uses, [](const std::string&) { return CommWrite(1, "RSI\r"); }, -1,
         "Error (5): CommWrite (WriteFile) - Input/output error  COMM Error Flags = 0"},
        {SystemCall::EscapeCommFunction, Slot::Uses, [](const std::string&) { return CommSetLine(1, LINE_DTR, true); },
         EIO, "Error (5): CommSetLine (EscapeCommFunction) - Input/output error"},
        {SystemCall::GetCommModemStatus, Slot::Uses,
         [](const std::string&) {
             bool state = false;
             return CommReadCD(1, MS_CTS_ON, state);
         },
         EIO, "Error (5): CommReadCD (GetCommModemStatus) - Input/output error"},
        {SystemCall::CloseHandle, Slot::Closes, [](const std::string&) { return CommClose(1); }, EIO,
         "Error (5): CommClose (CloseHandle) - Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The slot is opened before the hook is installed, so only the procedure under test meets
        // the injected fault.
        if (c.slot != Slot::Opens) {
            ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
        }
        // A byte waits, so that the read gets as far as ReadFile.
        m_pty.send("a");
        // Waiting until the byte is readable on the port side makes the outcome of each read case
        // independent of timing.
        ASSERT_TRUE(m_pty.waitReadable());

        g_failingCall = c.call;
        g_failingError = EIO;
        // The hook covers only the procedure call. Removing it right after keeps the reopen in the
        // Closes branch and the cleanup below free of faults.
        setFaultHook(&failOneCall);
        const std::int32_t result = c.procedure(m_pty.path());
        setFaultHook(nullptr);

        EXPECT_EQ(result, c.result);
        const std::string text = errorText();
        // rfind(prefix, 0) == 0 is a starts-with test. The exact comparison below holds for every
        // call except CreateFile.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        // CreateFile's message goes on with the device's path.
        if (c.call != SystemCall::CreateFile) {
            EXPECT_EQ(text, c.text);
        }
        // CloseHandle failed, yet the slot must still be free: a fresh open on it has to succeed
        // rather than report "Port in use.".
        if (c.slot == Slot::Closes) {
            EXPECT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
        }
        // Closes the slot and drains, for at most 20 ms, up to 64 bytes the port may have sent, so
        // the next case starts from a closed slot.
        CommClose(1);
        m_pty.receive(64, std::chrono::milliseconds(20));
    }
}

TEST_F(SerialErrors, AWriteThatLosesItsDeviceHalfwayReturnsTheCountSoFar) {
    // A 1 << 20 byte write (1,048,576 bytes) is more than the terminal queue takes while nobody
    // reads, so CommWrite is still waiting when the hang-up comes after 300 ms. It returns the
    // bytes handed over so far, strictly between 0 and 1 << 20. The failure is recorded at
    // GetOverlappedResult with errno EIO (5).
    ASSERT_EQ(CommOpen(1, m_pty.path(), "baud=4000000 parity=N data=8 stop=1"), 0) << errorText();
    // Nobody reads the master side: the kernel's queue fills, then the device goes away.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_pty.hangUp();
    });
    const std::int32_t written = CommWrite(1, std::string(1 << 20, 'x'));
    device.join();
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 1 << 20);
    EXPECT_EQ(errorText(), "Error (5): CommWrite (GetOverlappedResult) - Input/output error  COMM Error Flags = 0");
}

// Slot numbers 0, 17, -1 and 100 are all rejected with kv::ErrSubscript (9). The record uses the
// bare procedure name with no "(call)" part. CommRead returns -1 and CommWrite returns 0, while
// the others return the error number.
TEST_F(SerialErrors, UnexpectedFailuresAreRecordedUnderTheBareProcedureName) {
    struct Case {
        const char* procedure;
        std::int32_t (*call)();
        std::int32_t result;
    };
    // Port numbers outside the table.
    const Case cases[] = {
        {"CommOpen", [] { return CommOpen(0, "/dev/null", kSettings9600); }, kv::ErrSubscript},
        {"CommSet", [] { return CommSet(17, kSettings9600); }, kv::ErrSubscript},
        {"CommClose", [] { return CommClose(-1); }, kv::ErrSubscript},
        {"CommFlush", [] { return CommFlush(100); }, kv::ErrSubscript},
        {"CommRead",
         [] {
             std::string data;
             return CommRead(0, data, 2048, false);
         },
         -1},
        {"CommWrite", [] { return CommWrite(0, "RSI\r"); }, 0},
        {"CommReadCD",
         [] {
             bool state = false;
             return CommReadCD(0, MS_CTS_ON, state);
         },
         kv::ErrSubscript},
        {"CommSetLine", [] { return CommSetLine(0, LINE_DTR, true); }, kv::ErrSubscript},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.procedure;
        std::string text;
        EXPECT_EQ(CommGetError(text), kv::ErrSubscript);
        EXPECT_EQ(text, std::string("Error (9): ") + c.procedure + " - Subscript out of range");
    }
}

// The pump runs during CommRead, and its Overflow (6) ends the read with -1. The record names only
// CommRead, as for any unexpected failure.
TEST_F(SerialErrors, AFailingEventPumpEndsTheReadAsAnUnexpectedFailure) {
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
    kv::setEventPump(&throwingPump);
    // Starting from "old" shows that the read clears its output even when it fails.
    std::string data = "old";
    EXPECT_EQ(CommRead(1, data, 2048, false), -1);
    EXPECT_EQ(data, "");
    EXPECT_EQ(errorText(), "Error (6): CommRead - Overflow");
}

TEST_F(SerialErrors, ErrorProceduresPassFailuresOnWithTheirTrail) {
    // Called directly, SetCommErrorEx does not catch the hook's failure. EXPECT_FAILURE sees
    // number 4711 and a trail that starts at modCOMM.SetCommErrorEx(.
    setFaultHook(&throwInClearCommError);
    errno = EIO;
    EXPECT_FAILURE(SetCommErrorEx("CommWrite (WriteFile)", -1), 4711, "modCOMM.SetCommErrorEx(");

    // Inside a port procedure the same failure is an unexpected one of that procedure.
    ASSERT_EQ(CommOpen(1, m_pty.path(), kSettings9600), 0) << errorText();
    // Here WriteFile fails, the error procedure raises 4711, and CommWrite catches it. It then
    // records 4711 under its bare name and returns -1.
    EXPECT_EQ(CommWrite(1, "RSI\r"), -1);
    EXPECT_EQ(errorText(), "Error (4711): CommWrite - hook failure");
}

TEST_F(SerialErrors, SetCommErrorRecordsErrnoAndTheSystemText) {
    // SetCommError returns errno and stores the number, the context and the system's text for the
    // number. SetCommErrorEx with -1 also appends the COMM Error Flags suffix.
    errno = ENOENT;
    EXPECT_EQ(SetCommError("CommOpen (CreateFile)"), ENOENT);
    const LastError record = lastErrorRecord();
    EXPECT_EQ(record.number, ENOENT);
    EXPECT_EQ(record.context, "CommOpen (CreateFile)");
    EXPECT_EQ(record.message, "No such file or directory");

    errno = EBUSY;
    EXPECT_EQ(SetCommErrorEx("CommRead (ReadFile)", -1), EBUSY);
    EXPECT_EQ(errorText(), "Error (16): CommRead (ReadFile) - Device or resource busy  COMM Error Flags = 0");
}

// GetSystemMessage gives the system text for known errno values. It gives an empty string for -1,
// for 0 and for a number far outside the errno range. Only the number of the record matters here.
TEST_F(SerialErrors, SystemMessages) {
    struct Case {
        std::int32_t number;
        const char* message;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {ENOTTY, "Inappropriate ioctl for device"},
        {-1, ""},
        {0, ""},
        {kv::ErrSubscript + 100000, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetSystemMessage(LastError{c.number, "x", "y"}), c.message) << c.number;
}

}  // namespace
