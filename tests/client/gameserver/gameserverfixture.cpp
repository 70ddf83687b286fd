#include "gameserverfixture.h"

#include "framework/net/nettest.h"

#include <framework/core/clock.h>
#include <framework/core/crypt.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

GameServer::GameServer(int protocolVersion, const std::vector<int>& features, const std::string& scenario)
    : m_recordFile(m_dir.file("record.txt"))
{
    std::string featureList;
    for(const int feature : features)
        featureList += (featureList.empty() ? "" : ",") + std::to_string(feature);
    std::vector<std::string> args = {"/usr/bin/python3", VK_GAME_SERVER, "--protocol", std::to_string(protocolVersion),
                                     "--features", featureList, "--scenario", scenario,
                                     "--key", VK_GAME_SERVER_KEY, "--record", m_recordFile};
    int out[2];
    if(::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for(auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if(m_pid == 0) {
        // The server must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while(::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    const int port = std::atoi(line.c_str());
    if(port <= 0 || port > 65535) {
        stop();
        throw std::runtime_error("game server did not start");
    }
    m_port = static_cast<uint16_t>(port);
}

GameServer::~GameServer() { stop(); }

void GameServer::stop()
{
    if(m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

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
    while(std::getline(file, line))
        if(!line.empty() && line[0] != '#')
            numbers.push_back(line);
    if(numbers.size() < 2)
        throw std::runtime_error("test key file unreadable");
    g_crypt.rsaSetPublicKey(numbers[0], numbers[1]);
}
