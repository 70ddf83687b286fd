#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Operating-system queries and actions outside the window.
class Platform
{
public:
    // Replaces args by the process's arguments, program name first; args stay as
    // they were when they cannot be read.
    void readCommandLineArgs(std::vector<std::string>& args);
    int getProcessId();
    // Whether a top-level X window of that class exists; false without a display.
    bool isProcessRunning(const std::string& name);
    // Both end in "/".
    std::string getTempPath();
    std::string getCurrentDir();
    // now: starts the desktop's opener and answers whether it started; otherwise
    // the opening runs 50 ms later on g_dispatcher and the answer is true.
    // Only http, https and mailto addresses and existing directories are opened.
    bool openUrl(std::string url, bool now = false);
    bool openDir(std::string path, bool now = false);
    std::string getCPUName();
    double getTotalSystemMemory();
    double getMemoryUsage();
    std::string getOSName();
    // Last modification in 100 ns units since 1601-01-01; 0 when the file cannot be read.
    int64_t getFileModificationTime(std::string file);
    // 16 hexadecimal digits per network interface (hardware address zero-padded to 8 bytes), sorted.
    std::vector<std::string> getMacAddresses();
    std::string getUserName();
};

extern Platform g_platform;
