#pragma once

// A test server run as a child process: it prints the port it listens on as
// its first line, and is stopped by its process id.

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ServerProcess
{
    pid_t pid = -1;
    int port = 0;
};

// Starts args[0] with the arguments; a server that prints no port is stopped
// and reported with the error.
inline ServerProcess startServerProcess(std::vector<std::string> args)
{
    int out[2];
    if(::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    for(auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ServerProcess server;
    server.pid = ::fork();
    if(server.pid == 0) {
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
    server.port = std::atoi(line.c_str());
    if(server.port <= 0 || server.port > 65535) {
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
        throw std::runtime_error("test server did not start: " + args.at(1));
    }
    return server;
}

inline void stopServerProcess(pid_t& pid)
{
    if(pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}
