#pragma once

#include <framework/net/outputmessage.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the login packet's platform block tells the server about the machine.
struct PlatformIdentity
{
    std::string userName;
    std::string cpuName;
    uint32_t memoryMebibytes = 0;
    std::vector<std::string> macAddresses;
};

namespace loginpacket {

// The values of this machine, from g_platform.
PlatformIdentity currentPlatformIdentity();
// The platform block without its padding: a zero byte, the first 20 bytes of
// each name, the memory and at most four addresses behind their count.
void addPlatformBlock(OutputMessage& message, const PlatformIdentity& identity);

// The application version as the server reads it: "3.2 more" is 320,
// "3.21" is 321, "3" is 3.
uint16_t clientVersionNumber(std::string_view appVersion);
// The account text as a whole u32, else 0 (with a cast error on stderr).
uint32_t accountNumber(const std::string& account);

} // namespace loginpacket
