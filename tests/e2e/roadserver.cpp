/*
 * Runs the scripted Python game server as a child process and reads back what it recorded. The
 * constructor starts it and keeps its pid and port. record() rereads the whole file on each call,
 * and waitForRecord() polls it every 20 ms until a line matches or the limit passes.
 */
#include "roadserver.h"

#include "support/serverprocess.h"

#include <fstream>
#include <thread>

RoadServer::RoadServer(const std::filesystem::path& recordFile) : m_recordFile(recordFile)
{
    // The example's protocol and features (examples/data/modules/example_login).
    const ServerProcess server = startServerProcess({"/usr/bin/python3", "-B", VK_GAME_SERVER, "--protocol", "772",
                                                     "--features", "24,63", "--scenario", "road", "--key",
                                                     VK_GAME_SERVER_KEY, "--record", recordFile.string()});
    m_pid = server.pid;
    m_port = static_cast<uint16_t>(server.port);
}

RoadServer::~RoadServer() { stop(); }

void RoadServer::stop() { stopServerProcess(m_pid); }

std::vector<std::string> RoadServer::record() const
{
    std::vector<std::string> lines;
    // A file that cannot be opened, such as one not created yet, gives an empty list.
    std::ifstream file(m_recordFile);
    std::string line;
    // A line still being written has no newline yet.
    while(std::getline(file, line))
        if(!file.eof())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> RoadServer::waitForRecord(const std::string& prefix, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for(;;) {
        std::vector<std::string> found;
        for(const std::string& line : record())
            if(line.starts_with(prefix))
                found.push_back(line);
        // The record is read before the deadline is checked, so even a zero limit gets one look; a
        // timeout returns an empty list.
        if(!found.empty() || std::chrono::steady_clock::now() > deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
