/*
 * Cuts a URL into scheme, authority and rest, then checks those pieces and fills the four strings
 * a client needs. splitUrl rejects nothing and returns views into the caller's text, which must
 * outlive them; parseUri puts its rules on top and copies what it keeps. The first broken rule
 * returns an empty result, so a half-filled one never gets out.
 */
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

bool isDigits(std::string_view text)
{
    for(const char c : text)
        if(c < '0' || c > '9')
            return false;
    // Empty text does not count as digits, so "host:/x" is refused instead of getting the default
    // port.
    return !text.empty();
}

} // namespace

// One left-to-right pass without backtracking: long input costs no stack.
UrlPieces splitUrl(std::string_view text, std::string_view authorityEnd)
{
    UrlPieces pieces;
    size_t start = 0;
    const size_t schemeEnd = text.find("://");
    if(schemeEnd != std::string_view::npos && text.substr(0, schemeEnd).find('/') == std::string_view::npos) {
        pieces.hasScheme = true;
        pieces.schemeText = text.substr(0, schemeEnd);
        pieces.scheme.reserve(schemeEnd);
        for(const char c : pieces.schemeText)
            pieces.scheme += lower(c);
        start = schemeEnd + 3;
    }
    const size_t end = text.find_first_of(authorityEnd, start);
    pieces.authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if(end != std::string_view::npos)
        pieces.rest = text.substr(end);
    return pieces;
}

ParsedURI parseUri(std::string_view text)
{
    const UrlPieces pieces = splitUrl(text);
    if(pieces.hasScheme) {
        if(pieces.scheme.size() < 2 || pieces.scheme.size() > 5)
            return {};
        for(const char c : pieces.scheme)
            if(!is_scheme_letter(c))
                return {};
    }

    const size_t colon = pieces.authority.find(':');
    const std::string_view host = pieces.authority.substr(0, colon);
    if(host.empty() || host.find(' ') != std::string_view::npos)
        return {};
    std::string_view port;
    if(colon != std::string_view::npos) {
        port = pieces.authority.substr(colon + 1);
        // A second colon ends up in the port and fails here, as in "a:1:2/x".
        if(!isDigits(port))
            return {};
    }

    const std::string_view query = pieces.rest;
    if(query.empty() || query.find_first_of("\r\n") != std::string_view::npos)
        return {};

    ParsedURI uri;
    uri.protocol = pieces.hasScheme ? pieces.scheme : "http";
    uri.domain = host;
    if(!port.empty())
        uri.port = port;
    else
        uri.port = (uri.protocol == "https" || uri.protocol == "wss") ? "443" : "80";
    uri.query = query;
    return uri;
}

} // namespace stdext
