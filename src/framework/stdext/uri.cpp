#include "uri.h"

namespace stdext {

namespace {

bool is_scheme_letter(char c)
{
    switch(c) {
    case 'h': case 't': case 'p': case 's': case 'w':
    case 'H': case 'T': case 'P': case 'S': case 'W':
        return true;
    default:
        return false;
    }
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

// A single left-to-right scan; each part of the URL has only one way to match,
// so no backtracking is needed and long input costs no stack.
ParsedURI parseUri(std::string_view text)
{
    ParsedURI uri;
    size_t pos = 0;

    std::string protocol;
    size_t letters = 0;
    while(letters < text.size() && letters <= 5 && is_scheme_letter(text[letters]))
        ++letters;
    if(letters >= 2 && letters <= 5 && text.substr(letters, 3) == "://") {
        for(size_t i = 0; i < letters; ++i)
            protocol += lower(text[i]);
        pos = letters + 3;
    }

    size_t hostBegin = pos;
    while(pos < text.size() && text[pos] != '/' && text[pos] != ' ' && text[pos] != ':')
        ++pos;
    if(pos == hostBegin)
        return {};
    std::string_view host = text.substr(hostBegin, pos - hostBegin);

    std::string_view port;
    if(pos < text.size() && text[pos] == ':') {
        size_t portBegin = ++pos;
        while(pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if(pos == portBegin)
            return {};
        port = text.substr(portBegin, pos - portBegin);
    }

    if(pos >= text.size() || text[pos] != '/')
        return {};
    std::string_view query = text.substr(pos);
    if(query.find_first_of("\r\n") != std::string_view::npos)
        return {};

    uri.protocol = protocol.empty() ? "http" : protocol;
    uri.domain = host;
    if(!port.empty())
        uri.port = port;
    else
        uri.port = (uri.protocol == "https" || uri.protocol == "wss") ? "443" : "80";
    uri.query = query;
    return uri;
}

} // namespace stdext
