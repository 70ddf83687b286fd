#pragma once

#include <string>

#include <sys/types.h>

// An Xvfb of the test's own, on a display number it picks itself, that the
// test can take away from its clients.
class PrivateXServer
{
public:
    // Starts the server and waits until it accepts connections; name() is empty when it could not start.
    PrivateXServer();
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", the value of DISPLAY for its clients.
    const std::string& name() const { return m_name; }
    // Ends the server and waits until it has gone.
    void stop();

private:
    pid_t m_pid = -1;
    std::string m_name;
};
