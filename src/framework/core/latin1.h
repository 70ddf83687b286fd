#pragma once

#include <string>

// Lower case of Latin-1 text: "A"-"Z" and bytes 0xC0-0xDF get 0x20 added.
inline std::string latin1Lower(std::string text)
{
    for(char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF))
            c = static_cast<char>(byte + 0x20);
    }
    return text;
}
