#pragma once

#include <framework/stdext/uri.h>

#include <charconv>
#include <cstdint>
#include <string_view>

namespace httpurl {

// The port of a parsed URL; its default when the text gives no number or 0.
inline int32_t port(const ParsedURI& uri, std::string_view secureScheme)
{
    int32_t value = 0;
    const char* end = uri.port.data() + uri.port.size();
    const auto result = std::from_chars(uri.port.data(), end, value);
    if(result.ec != std::errc() || result.ptr != end || value <= 0)
        value = uri.protocol == secureScheme ? 443 : 80;
    return value;
}

} // namespace httpurl
