// SPDX-License-Identifier: MIT
#pragma once
// Shared by the serial test binaries: every test starts with all slots closed, no hooks and no
// trace, and leaves it that way.

#include "base/EventPump.h"
#include "korvid/serial/modCOMM.h"
#include "base/testsupport/PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace serialtest {

using kvtest::PtyPair;

inline const std::string kSettings9600 = "baud=9600 parity=N data=8 stop=1";

inline std::string errorText() {
    std::string text;
    modCOMM::CommGetError(text);
    return text;
}

inline double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        modCOMM::setFaultHook(nullptr);
        kv::setEventPump(nullptr);
        ::unsetenv("KORVID_TRACE");
        for (std::int16_t port = 1; port <= modCOMM::kPortSlots; ++port) modCOMM::CommClose(port);
        modCOMM::setPortMap({});
        modCOMM::setRefusedPorts({});
    }

    PtyPair m_pty;
};

}  // namespace serialtest
