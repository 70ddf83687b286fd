/*
 * Extracts single values from text the caller has already read, and formats hardware addresses and
 * file times. The functions do no file access and keep no state, so they can be run on any sample
 * text. Missing values come back as an empty string or 0.
 */
#include "systeminfotext.h"

#include <framework/stdext/string.h>

#include <cstdio>
#include <sstream>

namespace systeminfo {

namespace {

// The value of the first "key<blanks>:value" line, trimmed.
std::string colonValue(std::string_view text, std::string_view key)
{
    std::istringstream lines{std::string(text)};
    std::string line;
    while(std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if(colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        stdext::trim(name);
        // The whole trimmed name has to match, so a key that merely begins with the wanted one is
        // passed over. Only the first colon splits the line, and later ones stay in the value.
        if(name != key)
            continue;
        std::string value = line.substr(colon + 1);
        stdext::trim(value);
        return value;
    }
    return {};
}

std::string unquote(std::string value)
{
    // Quotes are removed only as a matching pair; a lone quote character stays.
    if(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::string cpuModelName(std::string_view cpuinfo) { return colonValue(cpuinfo, "model name"); }

std::string osReleaseName(std::string_view osRelease)
{
    std::string name;
    std::istringstream lines{std::string(osRelease)};
    std::string line;
    while(std::getline(lines, line)) {
        stdext::trim(line);
        // PRETTY_NAME wins wherever it stands, so a NAME found earlier is only remembered while
        // the search goes on. The 12 and 5 below are the lengths of the two prefixes.
        if(stdext::starts_with(line, "PRETTY_NAME="))
            return unquote(line.substr(12));
        if(name.empty() && stdext::starts_with(line, "NAME="))
            name = unquote(line.substr(5));
    }
    return name;
}

uint64_t statmResidentPages(std::string_view statm)
{
    std::istringstream in{std::string(statm)};
    uint64_t size = 0;
    uint64_t resident = 0;
    if(!(in >> size >> resident))
        return 0;
    return resident;
}

std::string hardwareAddressText(const unsigned char* address, size_t length)
{
    std::string text;
    for(size_t i = 0; i < 8; ++i) {
        char digits[3];
        // Bytes past length print as 00: the six bytes 00 1a 2b 3c 4d 5e become 001a2b3c4d5e0000.
        std::snprintf(digits, sizeof digits, "%02x", i < length ? address[i] : 0);
        text += digits;
    }
    return text;
}

int64_t unixTimeToFileTime(int64_t seconds, int64_t nanoseconds)
{
    constexpr int64_t secondsFrom1601To1970 = 11644473600;
    // For 1 second and 250 nanoseconds this gives 116444736010000002; the remainder below 100 ns
    // is dropped.
    return (seconds + secondsFrom1601To1970) * 10000000 + nanoseconds / 100;
}

} // namespace systeminfo
