/*
 * Spawns a program in a given directory and lets a test watch and end it. Both output streams go
 * to one file, which output() reads afresh on each call, so waitForOutput() can poll it while the
 * child writes. The process methods share m_pid: positive while the child is unreaped, -1 once the
 * spawn failed or wait() collected the status. The destructor kills and reaps a child that is
 * still held.
 */
#include "clientprocess.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

ClientProcess::ClientProcess(const std::filesystem::path& program, const std::filesystem::path& workDir,
                             const std::vector<std::string>& args, const std::map<std::string, std::string>& environment)
    : m_outputFile(workDir / "client-output.txt")
{
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // These pointers lead into argStrings, which must be complete before they are taken and must
    // outlive the spawn.
    std::vector<char*> argv;
    for(std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for(char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if(equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for(const auto& [name, value] : environment) {
        // An empty value removes an inherited variable rather than setting it to nothing.
        if(value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envStrings;
    for(const auto& [name, value] : merged)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for(std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, m_outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicated after descriptor 1 is opened, so both streams share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ClientProcess::~ClientProcess()
{
    if(m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void ClientProcess::signal(int signal)
{
    if(m_pid > 0)
        kill(m_pid, signal);
}

int ClientProcess::wait(std::chrono::milliseconds timeout)
{
    if(m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if(waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the pid may go to another process, so signal() and the destructor must
            // no longer use it.
            m_pid = -1;
            // Death by a signal reads as in a shell: SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On a timeout m_pid stays set, so a caller can wait again in short slices.
    return -1;
}

std::string ClientProcess::output() const
{
    std::ifstream in(m_outputFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long ClientProcess::residentKib() const
{
    if(m_pid <= 0)
        return 0;
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    // A process that has ended but is not yet reaped has no VmRSS line, which leads to the 0
    // below.
    for(std::string line; std::getline(status, line);)
        if(line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

bool ClientProcess::waitForOutput(const std::string& text, std::chrono::seconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(output().find(text) == std::string::npos) {
        if(std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
