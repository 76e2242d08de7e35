// SPDX-License-Identifier: MIT
#include "korvid/records/testing/PostgresServer.h"

#include "base/testsupport/AsUser.h"
#include "base/testsupport/ScratchFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvtest {

namespace {

// The role name that initdb makes the superuser under (-U) and that every connection string here
// names; with trust authentication no password is ever sent.
constexpr char kUser[] = "korvid";

// The newest server installed the Debian way (/usr/lib/postgresql/VERSION/bin).
std::string serverPrograms() {
    // Keeps the highest numeric directory name. With 14 and 16 present, and both holding an
    // executable bin/postgres, 16 wins; a non-numeric name fails the end check below.
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    // The error_code overload turns a missing directory into an empty loop, so the throw below
    // reports it instead.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long version = std::strtol(name.c_str(), &end, 10);
        // Skips any name with text after its digits, and any version not above the best so far.
        if (*end != '\0' || version <= bestVersion) continue;
        // A version counts only if this process may execute its server program.
        if (::access((entry.path() / "bin/postgres").c_str(), X_OK) != 0) continue;
        best = (entry.path() / "bin").string();
        bestVersion = static_cast<int>(version);
    }
    if (best.empty())
        throw std::runtime_error(
            "no PostgreSQL server found in /usr/lib/postgresql/*/bin: install the postgresql package (scripts/setup)");
    return best;
}

// In the forked child: become the ordinary user, send the output to the log, run the program.
int runAs(const std::string& log, const std::vector<std::string>& arguments) {
    // Only under root: supplementary groups are dropped first and the gid is set before the uid,
    // because after setuid the process may no longer change them. The distinct exit codes tell the
    // parent which step failed.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        return 120;
    // Changing the user clears the parent-death signal; the server must still end with the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // O_APPEND lets initdb and the server add to one log; O_CLOEXEC closes this extra descriptor
    // at exec, so only 1 and 2 reach the program.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 121;
    // execv wants a null-terminated array of non-const pointers; the strings live until execv
    // replaces the process.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv returns, that is, when it failed.
    return 127;
}

// libpq keyword form; a host that is a directory path names the folder holding the Unix socket.
std::string connectionText(const std::string& folder, const std::string& database) {
    return "host=" + folder + " user=" + kUser + " dbname=" + database;
}

}  // namespace

// A constructor that throws never runs the destructor, so shutDown here ends a forked server and
// removes the folder before rethrowing.
PostgresServer::PostgresServer() {
    try {
        start();
    } catch (...) {
        shutDown();
        throw;
    }
}

void PostgresServer::start() {
    // Found before anything is made, so a missing install leaves nothing to clean up.
    const std::string bin = serverPrograms();
    std::string pattern = (std::filesystem::temp_directory_path() / "korvid-pg-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; m_folder is set only after success, so shutDown
    // removes nothing when it fails.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    // Under root the folder goes to kNobody, so the children running as kNobody can create the
    // data folder, log and socket in it.
    if (::geteuid() == 0 && ::chown(m_folder.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot hand " + m_folder + " to nobody");
    const std::string data = m_folder + "/data";
    const std::string logFile = m_folder + "/server.log";

    kv::ChildSetup setup;
    setup.endWithCaller = true;
    kv::ChildProcess initdb = kv::forkChild(setup, [&](auto) {
        return runAs(logFile, {bin + "/initdb", "-D", data, "-U", kUser, "-A", "trust", "-E", "UTF8", "--locale=C",
                               "--no-sync"});
    });
    // An empty result means initdb was still running after 120 s.
    const std::optional<kv::ExitStatus> made = initdb.waitFor(std::chrono::seconds(120));
    if (!made || !made->succeeded())
        throw std::runtime_error("initdb failed (" + (made ? made->text() : std::string("no end in 120 s")) +
                                 "):\n" + log());

    // Only the socket in the folder; durability is not what the tests are about.
    m_server = kv::forkChild(setup, [&](auto) {
        // -k puts the socket in the folder and an empty listen_addresses opens no TCP port; the
        // other settings trade durability and memory for speed.
        return runAs(logFile, {bin + "/postgres", "-D", data, "-k", m_folder, "-c", "listen_addresses=", "-c",
                               "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                               "max_connections=60", "-c", "shared_buffers=16MB"});
    });
    // Probes the maintenance database that initdb creates.
    const std::string probe = connectionText(m_folder, "postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each turn first asks, without waiting, whether the server ended, so a crash is reported with
    // its log at once instead of after the full 60 s.
    while (PQping(probe.c_str()) != PQPING_OK) {
        if (const auto ended = m_server.waitFor(std::chrono::milliseconds(0)))
            throw std::runtime_error("the PostgreSQL server ended (" + ended->text() + "):\n" + log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the PostgreSQL server did not answer within 60 s:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

PostgresServer::~PostgresServer() { shutDown(); }

void PostgresServer::shutDown() noexcept {
    // A pid only exists once the server child was forked; SIGQUIT asks PostgreSQL for immediate
    // shutdown, and stop follows if it has not ended within 10 s.
    if (m_server.pid() > 0) {
        // Immediate shutdown: the backends end at once, nothing is kept.
        m_server.signal(SIGQUIT);
        if (!m_server.waitFor(std::chrono::seconds(10))) m_server.stop(std::chrono::milliseconds(0));
    }
    std::error_code ignored;
    // The error_code overload keeps this noexcept; m_folder is empty when mkdtemp never succeeded.
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

std::string PostgresServer::createDatabase() {
    // Gives records1, records2 and so on per server; only digits follow the prefix, so the name
    // needs no quoting in the statement below.
    const std::string name = "records" + std::to_string(++m_databases);
    const std::unique_ptr<PGconn, void (*)(PGconn*)> connection(
        PQconnectdb(connectionText(m_folder, "postgres").c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot reach the test server: ") + PQerrorMessage(connection.get()));
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexec(connection.get(), ("CREATE DATABASE " + name).c_str()), PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("CREATE DATABASE failed: " + std::string(PQerrorMessage(connection.get())));
    // The socket folder goes in the host query parameter, not the authority part of the URI.
    return "postgresql:///" + name + "?host=" + m_folder + "&user=" + kUser;
}

std::string PostgresServer::log() const {
    const std::string text = readText(m_folder + "/server.log");
    // Keeps the last 4000 characters: a 10000-character log gives characters 6000 to 9999.
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

}  // namespace kvtest
