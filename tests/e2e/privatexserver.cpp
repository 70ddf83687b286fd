/*
 * Runs an Xvfb child and learns its display number through a pipe, blocking until a line or the
 * end of the stream arrives. Without a number, the constructor reaps the child and leaves the name
 * empty. A repeated stop() does nothing.
 */
#include "privatexserver.h"

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PrivateXServer::PrivateXServer()
{
    int numberPipe[2];
    if(::pipe(numberPipe) != 0)
        return;
    m_pid = ::fork();
    if(m_pid == 0) {
        // The server must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(numberPipe[0]);
        if(const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(numberPipe[1]);
        // It writes the display number it chose once it accepts connections.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    // With the parent's write end closed, a server that exits early ends the read instead of
    // hanging it. "99" and a newline give ":99".
    std::string number;
    char c;
    while(m_pid > 0 && ::read(numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(numberPipe[0]);
    if(number.empty()) {
        stop();
        return;
    }
    m_name = ":" + number;
}

void PrivateXServer::stop()
{
    if(m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}
