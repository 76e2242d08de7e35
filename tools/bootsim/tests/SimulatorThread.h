// SPDX-License-Identifier: MIT
#pragma once
// A PtyServer running on its own thread, for tests that speak to it over the pseudo-terminal.
// Inspect the device only after finish(): until then it belongs to the serving thread.

#include "tools/bootsim/Device.h"
#include "tools/bootsim/PtyServer.h"
#include "tools/bootsim/tests/PtyClient.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace bootsim::test {

inline ServerConfig serverConfig(Pacing pacing, AfterReset afterReset = AfterReset::KeepServing,
                                 ReplyTiming replies = {}) {
    ServerConfig config;
    config.pacing = pacing;
    config.afterReset = afterReset;
    config.replies = replies;
    return config;
}

class SimulatorThread {
public:
    explicit SimulatorThread(DeviceConfig device, ServerConfig server = serverConfig(Pacing::None))
        : m_device(std::move(device)), m_server(m_device, server) {
        m_server.setSessionEndHandler([this](SessionEnd why) {
            std::lock_guard lock(m_mutex);
            m_sessionEnds.push_back(why);
        });
        m_thread = std::thread([this] {
            m_end = m_server.serve();
            m_ended.set_value();
        });
    }
    ~SimulatorThread() { finish(); }
    SimulatorThread(const SimulatorThread&) = delete;
    SimulatorThread& operator=(const SimulatorThread&) = delete;

    const std::string& path() const { return m_server.slavePath(); }

    // Stops serving (if it has not ended by itself) and waits for the thread.
    ServeEnd finish() {
        if (m_thread.joinable()) {
            m_server.requestStop();
            m_thread.join();
        }
        return m_end;
    }

    // Waits for serving to end by itself (reset with AfterReset::Exit, vanishing); stops it when
    // that does not happen in time, so that a test fails instead of hanging.
    ServeEnd join() {
        if (m_thread.joinable() && m_ended.get_future().wait_for(kReplyTimeout) != std::future_status::ready) {
            ADD_FAILURE() << "serving did not end by itself";
            m_server.requestStop();
        }
        return finish();
    }

    // Presses the chip's reset button (ServerConfig::application).
    void requestReset() { m_server.requestReset(); }

    Device& device() { return m_device; }

    std::vector<SessionEnd> sessionEnds() {
        std::lock_guard lock(m_mutex);
        return m_sessionEnds;
    }

private:
    Device m_device;
    PtyServer m_server;
    std::promise<void> m_ended;
    std::thread m_thread;
    ServeEnd m_end = ServeEnd::Stopped;
    std::mutex m_mutex;
    std::vector<SessionEnd> m_sessionEnds;
};

inline DeviceConfig configFor(const char* model, std::string password = "") {
    DeviceConfig config;
    config.model = findDeviceModel(model);
    config.password = std::move(password);
    return config;
}

}  // namespace bootsim::test
