#pragma once

// The scripted game server (tests/client/gameserver) playing the example
// world's road scenario for one client on a loopback port; what the client
// sent is in its record, a line each. Stopped by its process id.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

class RoadServer
{
public:
    explicit RoadServer(const std::filesystem::path& recordFile);
    ~RoadServer();
    RoadServer(const RoadServer&) = delete;
    RoadServer& operator=(const RoadServer&) = delete;

    uint16_t port() const { return m_port; }
    std::vector<std::string> record() const;
    // The record's lines that begin with prefix, waited for up to the limit for the first.
    std::vector<std::string> waitForRecord(const std::string& prefix,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void stop();

private:
    std::filesystem::path m_recordFile;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};
