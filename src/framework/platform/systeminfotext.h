#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Readers of the system's own text files and the text forms of what they hold.
namespace systeminfo {

// The value of the first "model name" line of /proc/cpuinfo text, "" when none.
std::string cpuModelName(std::string_view cpuinfo);
// PRETTY_NAME (else NAME) of os-release text, unquoted; "" when neither is there.
std::string osReleaseName(std::string_view osRelease);
// The resident page count, the second number of /proc/self/statm; 0 when missing.
uint64_t statmResidentPages(std::string_view statm);
// 16 lower-case hexadecimal digits: the first length bytes of address, zeros after.
std::string hardwareAddressText(const unsigned char* address, size_t length);
// A time since 1970 as a count of 100 ns since 1601-01-01.
int64_t unixTimeToFileTime(int64_t seconds, int64_t nanoseconds);

} // namespace systeminfo
