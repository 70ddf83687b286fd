// g++ 12 warns falsely inside <regex> at -O2 (std::function members of the
// compiled states "may be used uninitialized"); the warning is off for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "luafunctions_regex.h"

#include <framework/stdext/exception.h>

#include <regex>

namespace {

// std::regex recurses about once per character of the text: longer texts
// could exhaust the thread's stack.
constexpr size_t longestRegexText = 2048;
constexpr int mostRegexMatches = 10000;

} // namespace

std::vector<std::vector<std::string>> regexMatch(std::string text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> matches;
    if(text.empty() || pattern.empty())
        return matches;
    if(text.size() > longestRegexText)
        throw stdext::exception("regexMatch: the text is " + std::to_string(text.size()) + " bytes long, longer than " +
                                std::to_string(longestRegexText));
    try {
        const std::regex expression(pattern, std::regex::ECMAScript);
        std::smatch match;
        while(static_cast<int>(matches.size()) < mostRegexMatches && std::regex_search(text, match, expression)) {
            std::vector<std::string>& groups = matches.emplace_back();
            for(size_t i = 0; i < match.size(); ++i)
                groups.push_back(match[i].str());
            text = match.suffix().str();
        }
    } catch(const std::exception&) {
        // A bad pattern gives what was found so far.
    }
    return matches;
}
