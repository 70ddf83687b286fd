#pragma once

#include "framework/core/tempdir.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// gameserver.py on a loopback port: it plays the server side of one client
// through the login exchange and a named scenario, and records every client
// message as a line (see gameserver.py). Stopped by its process id.
class GameServer
{
public:
    GameServer(int protocolVersion, const std::vector<int>& features, const std::string& scenario);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    uint16_t port() const { return m_port; }
    // The lines recorded so far.
    std::vector<std::string> record() const;
    // Runs the client's processing steps (with the program clock updated)
    // until a recorded line begins with prefix; the line, or "" on timeout.
    std::string waitForRecord(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void stop();

    // The public half of the test key pair beside the server, into g_crypt.
    static void useTestKey();

private:
    TempDir m_dir;
    std::string m_recordFile;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};
