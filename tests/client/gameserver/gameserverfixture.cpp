/*
 * Starts a Python server process for one test, reads back the lines it appends to a record file,
 * and stops it by process id. The constructor puts the record path in the fixture's own temporary
 * directory, passes it on the command line and keeps the pid and port that come back. After that
 * the test learns what the server saw through the file, which waitForRecord() polls while the
 * client's processing steps run.
 */
#include "gameserverfixture.h"

#include "framework/net/nettest.h"
#include "support/serverprocess.h"

#include <framework/core/clock.h>
#include <framework/core/crypt.h>

#include <fstream>
#include <stdexcept>

GameServer::GameServer(int protocolVersion, const std::vector<int>& features, const std::string& scenario)
    : m_recordFile(m_dir.file("record.txt"))
{
    std::string featureList;
    // {90, 24} becomes "90,24"; an empty list gives an empty string, which is still passed as the
    // value of --features.
    for(const int feature : features)
        featureList += (featureList.empty() ? "" : ",") + std::to_string(feature);
    std::vector<std::string> args = {"/usr/bin/python3", VK_GAME_SERVER, "--protocol", std::to_string(protocolVersion),
                                     "--features", featureList, "--scenario", scenario,
                                     "--key", VK_GAME_SERVER_KEY, "--record", m_recordFile};
    const ServerProcess server = startServerProcess(std::move(args));
    m_pid = server.pid;
    m_port = static_cast<uint16_t>(server.port);
}

GameServer::~GameServer() { stop(); }

void GameServer::stop() { stopServerProcess(m_pid); }

std::vector<std::string> GameServer::record() const
{
    std::vector<std::string> lines;
    std::ifstream file(m_recordFile);
    std::string line;
    // A line the server is still writing has no newline yet.
    while(std::getline(file, line))
        if(!file.eof())
            lines.push_back(line);
    return lines;
}

std::string GameServer::waitForRecord(const std::string& prefix, std::chrono::milliseconds limit) const
{
    std::string found;
    pumpUntil(
        [&] {
            // The program clock moves as on the processing thread (timers of the client).
            g_clock.update();
            // Each poll rereads the file from its start, so the earliest matching line is given,
            // even one recorded before the call.
            for(const std::string& line : record())
                if(line.starts_with(prefix)) {
                    found = line;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

void GameServer::useTestKey()
{
    std::ifstream file(VK_GAME_SERVER_KEY);
    std::vector<std::string> numbers;
    std::string line;
    // Of the lines that are neither blank nor comments, the first two are used in file order and
    // further ones are ignored.
    while(std::getline(file, line))
        if(!line.empty() && line[0] != '#')
            numbers.push_back(line);
    if(numbers.size() < 2)
        throw std::runtime_error("test key file unreadable");
    g_crypt.rsaSetPublicKey(numbers[0], numbers[1]);
}
