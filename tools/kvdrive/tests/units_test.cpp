// SPDX-License-Identifier: MIT
// kvdrive's parts below the command line: the port listing, the reports.

#include "tools/kvdrive/Gang.h"
#include "tools/kvdrive/Job.h"
#include "tools/kvdrive/Ports.h"

#include "base/testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include "base/Text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kvdrive;

TEST(PortListing, ShowsWhatAUserNeedsToPickAPort) {
    PortRecord usb;
    usb.node = "/dev/ttyUSB0";
    usb.byId = "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0";
    usb.vendor = 0x0403;
    usb.product = 0x6001;
    usb.serial = "A1B2";
    usb.description = "USB Serial";
    usb.mayOpen = true;
    PortRecord plain;
    plain.node = "/dev/ttyS0";
    plain.description = "ttyS0";
    plain.refusal = "Permission denied";
    plain.group = "dialout";
    const std::pair<std::vector<PortRecord>, std::string> cases[] = {
        {{}, "No serial ports found. Plug in the adapter, or give a pseudo-terminal's path to --device.\n"},
        {{usb},
         "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0\n"
         "  device:  /dev/ttyUSB0\n"
         "  usb:     0403:6001\n"
         "  serial:  A1B2\n"
         "  product: USB Serial\n"
         "  access:  yes\n"},
        {{usb, plain, plain},
         "/dev/serial/by-id/usb-Maker_Adapter_A1B2-if00-port0\n"
         "  device:  /dev/ttyUSB0\n"
         "  usb:     0403:6001\n"
         "  serial:  A1B2\n"
         "  product: USB Serial\n"
         "  access:  yes\n"
         "/dev/ttyS0\n  device:  /dev/ttyS0\n  product: ttyS0\n  access:  no (Permission denied)\n"
         "/dev/ttyS0\n  device:  /dev/ttyS0\n  product: ttyS0\n  access:  no (Permission denied)\n"
         "hint: to open a port marked \"no\", join its group (sudo usermod -aG dialout $USER) and log in again\n"},
    };
    for (const auto& [records, text] : cases) EXPECT_EQ(formatPorts(records), text);
}

TEST(PortListing, AccessAndByIdNameOfAPseudoTerminal) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    PortRecord record;
    record.node = ::ptsname(master);
    describeAccess(record);
    EXPECT_TRUE(record.mayOpen) << record.refusal;
    EXPECT_EQ(record.byId, "") << "a pseudo-terminal has no by-id name";

    kvtest::ScratchFolder byId;
    ASSERT_EQ(::symlink(record.node.c_str(), byId.path("usb-Test_Port-if00").c_str()), 0);
    EXPECT_EQ(byIdNameOf(record.node, byId.path()), byId.path("usb-Test_Port-if00"));
    EXPECT_EQ(byIdNameOf("/dev/null", byId.path()), "");
    ::close(master);

    PortRecord missing;
    missing.node = "/nonexistent/ttyUSB7";
    describeAccess(missing);
    EXPECT_FALSE(missing.mayOpen);
    EXPECT_EQ(missing.refusal, "No such file or directory");
}

TEST(GangReport, StatusLinesJsonAndSummary) {
    PortResult good{"/dev/pts/3", "", {kSucceeded, "ATMega16", 16896, 7.94, ""}, {}};
    PortResult bad{
        "/dev/pts/14", "/dev/serial/by-id/x", {kTransferFailed, "ATMega8", 0, 2.1, "Error at address 300"}, {}};
    PortResult odd{"/dev/pts/5", "", {kLoginFailed, "", 0, 5.0, "output was \"a\x1b[2J\\"}, {}};
    EXPECT_EQ(statusLine(good), "/dev/pts/3: ok, ATMega16, 16896 bytes in 7.9s");
    EXPECT_EQ(statusLine(bad), "/dev/pts/14: failed (6): Error at address 300");
    EXPECT_EQ(jsonLine(good),
              "{\"port\":\"/dev/pts/3\",\"by_id\":\"\",\"device_type\":\"ATMega16\",\"bytes\":16896,\"seconds\":7.940,"
              "\"result\":\"ok\",\"exit_code\":0,\"message\":\"\"}");
    EXPECT_EQ(jsonLine(odd),
              "{\"port\":\"/dev/pts/5\",\"by_id\":\"\",\"device_type\":\"\",\"bytes\":0,\"seconds\":5.000,"
              "\"result\":\"failed\",\"exit_code\":4,\"message\":\"output was \\\"a\\u001b[2J\\\\\"}");
    EXPECT_EQ(summaryTable({good, bad}),
              "port         device       bytes  seconds  result\n"
              "/dev/pts/3   ATMega16     16896      7.9  ok\n"
              "/dev/pts/14  ATMega8          0      2.1  failed (6)\n"
              "1 of 2 succeeded\n");
}

}  // namespace
