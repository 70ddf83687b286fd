#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// The client started as a child process in a folder of its own, its standard
// output and error going to a file there.
class ClientProcess
{
public:
    ClientProcess(const std::filesystem::path& program, const std::filesystem::path& workDir,
                  const std::vector<std::string>& args, const std::map<std::string, std::string>& environment);
    ~ClientProcess();

    pid_t pid() const { return m_pid; }
    void signal(int signal);
    // The exit status, or -1 when it had not ended in time (it is killed then).
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string output() const;
    // Its resident memory in KiB, 0 once it has ended.
    long residentKib() const;
    // Whether the output shows the text, found within the time (polled).
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(30)) const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_outputFile;
};
