/*
 * Upper-cases the first letter of each space-separated word in a copy of the name, byte by byte.
 */
#include "namecapitalization.h"

#include <client/things/featureset.h>

#include <cstddef>

std::string capitalizeName(const std::string& name)
{
    std::string result = name;
    if(!g_features.has(feature::NameCapitalization) || result.empty())
        return result;
    for(std::size_t i = 0; i < result.size(); ++i) {
        if(i != 0 && result[i - 1] != ' ')
            continue;
        // As a signed char, letters from 224 on would be negative and fail the test.
        const auto byte = static_cast<unsigned char>(result[i]);
        if((byte >= 'a' && byte <= 'z') || byte >= 224)
            result[i] = static_cast<char>(byte - 32);
    }
    return result;
}
