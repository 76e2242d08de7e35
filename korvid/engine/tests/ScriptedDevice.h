#pragma once
// The device side of a pseudo-terminal, played by a test with literal bytes. The engine opens the
// slave path through the port map; this object reads everything the engine sends and answers
// with scripted replies once given numbers of bytes have arrived.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class ScriptedDevice {
public:
    ScriptedDevice();
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    const std::string& path() const { return m_path; }
    // The line's current output speed (a termios speed_t), as the engine last set it.
    unsigned lineSpeed() const;

    // Once `total` bytes have arrived in all (counted from the start), send `reply`.
    void replyAt(std::size_t total, std::string reply);
    // Sends bytes now.
    void send(const std::string& bytes);

    // Everything received so far.
    std::string received();
    // Waits until at least `total` bytes have arrived; false on time-out.
    bool waitForBytes(std::size_t total, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void run();

    int m_master = -1;
    int m_slaveHold = -1;  // keeps the line up while the engine has the slave closed
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_received;
    struct Reply {
        std::size_t total;
        std::string bytes;
    };
    std::deque<Reply> m_replies;
    bool m_stop = false;
    std::thread m_thread;
};
