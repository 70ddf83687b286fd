/*
 * Binds the global helper functions that scripts call without an object: value types to and from
 * text, IPv4 address conversion, subnet listing, ucwords and regex matching. The address helpers
 * share one path: a script number is byte-swapped into host order, where the first octet is the
 * highest byte, worked on there, and swapped back before it is returned. Malformed address text
 * and prefixes that are too short end in a stdext::exception.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>
#include "luafunctions_regex.h"

#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/string.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Script address numbers hold the first octet in their lowest byte.
uint32_t hostOrder(uint32_t address)
{
    return (address & 0xFF) << 24 | (address >> 8 & 0xFF) << 16 | (address >> 16 & 0xFF) << 8 | address >> 24;
}
// Reversing the bytes twice gives the first number back, so one function serves both directions.
uint32_t addressNumber(uint32_t host) { return hostOrder(host); }

std::string ipToString(uint32_t address)
{
    const uint32_t host = hostOrder(address);
    return std::to_string(host >> 24) + "." + std::to_string(host >> 16 & 0xFF) + "." +
           std::to_string(host >> 8 & 0xFF) + "." + std::to_string(host & 0xFF);
}

uint32_t stringToIp(const std::string& text)
{
    unsigned char bytes[4]{};
    // inet_pton takes only the full four-part dotted form, so an empty text or "10.1" throws here.
    // The octets are stored in text order, the first in bytes[0].
    if(inet_pton(AF_INET, text.c_str(), bytes) != 1)
        throw stdext::exception(std::generic_category().message(EINVAL));
    // Without the casts an octet of 128 or more, promoted to int, would be shifted into the sign
    // bit.
    return addressNumber(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

// Shorter prefixes would list up to four thousand million addresses.
constexpr int smallestSubnetPrefix = 16;

std::vector<uint32_t> listSubnetAddresses(uint32_t address, int prefixArgument)
{
    const auto prefix = static_cast<uint8_t>(prefixArgument);
    // Must come before the shift below, which is undefined for 32. The single address is returned
    // even if it ends in 0 or 255.
    if(prefix >= 32)
        return {address};
    if(prefix < smallestSubnetPrefix)
        throw stdext::exception("listSubnetAddresses: the prefix length " + std::to_string(prefix) +
                                " is below " + std::to_string(smallestSubnetPrefix));
    // A /24 gives 0xFF, so 256 numbers are walked and 254 kept; a /16 walks 65536 and keeps 65024.
    const uint32_t hostBits = 0xFFFFFFFFu >> prefix;
    const uint32_t network = hostOrder(address) & ~hostBits;
    std::vector<uint32_t> addresses;
    for(uint64_t i = 0; i <= hostBits; ++i) {
        const uint32_t host = network | static_cast<uint32_t>(i);
        const uint32_t lastOctet = host & 0xFF;
        if(lastOctet != 0 && lastOctet != 255)
            addresses.push_back(addressNumber(host));
    }
    return addresses;
}

std::string ucwords(std::string text)
{
    stdext::ucwords(text);
    return text;
}

} // namespace

void registerGlobalLuaFunctions()
{
    // The second argument of from_string is the default value; for sizes it is (-1, -1), for
    // colours white.
    luaInterface.bindGlobalFunction("torect", [](const std::string& v) { return stdext::from_string<Rect>(v, Rect()); });
    luaInterface.bindGlobalFunction("topoint", [](const std::string& v) { return stdext::from_string<Point>(v, Point()); });
    luaInterface.bindGlobalFunction("tocolor", [](const std::string& v) { return stdext::from_string<Color>(v, Color::white); });
    luaInterface.bindGlobalFunction("tosize", [](const std::string& v) { return stdext::from_string<Size>(v, Size(-1, -1)); });
    luaInterface.bindGlobalFunction("recttostring", [](const Rect& v) { return stdext::to_string(v); });
    luaInterface.bindGlobalFunction("pointtostring", [](const Point& v) { return stdext::to_string(v); });
    luaInterface.bindGlobalFunction("colortostring", [](const Color& v) { return stdext::to_string(v); });
    luaInterface.bindGlobalFunction("sizetostring", [](const Size& v) { return stdext::to_string(v); });
    luaInterface.bindGlobalFunction("iptostring", ipToString);
    luaInterface.bindGlobalFunction("stringtoip", stringToIp);
    luaInterface.bindGlobalFunction("listSubnetAddresses", listSubnetAddresses);
    luaInterface.bindGlobalFunction("ucwords", ucwords);
    luaInterface.bindGlobalFunction("regexMatch", regexMatch);
}
