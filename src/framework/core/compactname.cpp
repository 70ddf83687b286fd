#include "compactname.h"

#include <algorithm>

// Same result as searching for APP_NAME[^"]+"([^"]+) and taking the first
// match, scanned by hand: a regex engine recurses per character on long input.
std::string findCompactName(std::string_view script)
{
    constexpr std::string_view key = "APP_NAME";
    for(size_t at = script.find(key); at != std::string_view::npos; at = script.find(key, at + 1)) {
        const size_t gapStart = at + key.size();
        const size_t openQuote = script.find('"', gapStart);
        if(openQuote == std::string_view::npos)
            break; // no quote after this key, so none after any later one
        if(openQuote == gapStart)
            continue;
        const size_t nameStart = openQuote + 1;
        const size_t closeQuote = std::min(script.find('"', nameStart), script.size());
        if(closeQuote == nameStart)
            continue;
        const size_t length = closeQuote - nameStart;
        if(length < 30)
            return std::string(script.substr(nameStart, length));
        break;
    }
    return "quillonqx";
}
