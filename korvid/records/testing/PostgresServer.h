// SPDX-License-Identifier: MIT
#pragma once
// A PostgreSQL server of a test's own: a new cluster in a scratch folder, reached through a Unix
// socket in that folder and no TCP port at all. The server refuses to run as root, so under root
// (CI) its programs run as `nobody` in a folder that nobody owns. It ends with its owner (and
// with the thread that started it, should the test be killed).

#include "base/Process.h"

#include <string>

namespace kvtest {

class PostgresServer {
public:
    // Throws std::runtime_error saying what failed, with the end of the server's log.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A new, empty database's URI (postgresql:///NAME?host=FOLDER&user=...).
    std::string createDatabase();
    const std::string& folder() const noexcept { return m_folder; }

private:
    void start();
    void shutDown() noexcept;
    std::string log() const;
    std::string m_folder;
    kv::ChildProcess m_server;
    int m_databases = 0;
};

}  // namespace kvtest
