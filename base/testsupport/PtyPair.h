// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal pair for the serial tests: the test plays the device on the master side while
// modCOMM opens the slave by its path. The slave stays open here too, so the terminal lives on
// between CommClose and the next CommOpen.

#include "base/UniqueFd.h"

#include <chrono>
#include <string>

namespace kvtest {

class PtyPair {
public:
    PtyPair();

    const std::string& path() const { return m_path; }
    int master() const { return m_master.get(); }
    int slave() const { return m_slave.get(); }
    // Closes the master: the device goes away (hang-up) for whoever holds the slave.
    void hangUp() { m_master.close(); }

    // Writes all bytes to the master side (as the device sends them).
    void send(const std::string& bytes) const;
    // Waits until bytes sent from the master side can be read on the slave side.
    bool waitReadable(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Reads from the master side until `count` bytes arrived or `timeout` passed.
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    kv::UniqueFd m_master;
    kv::UniqueFd m_slave;
    std::string m_path;
};

}  // namespace kvtest
