#pragma once

#include <string>
#include <string_view>

// A URL split for the HTTP and WebSocket clients.
struct ParsedURI
{
    std::string protocol;
    std::string domain;
    std::string port;
    std::string query;
};

namespace stdext {

// The pieces of "[scheme://]authority[rest]" as they stand in the text: the
// URL parser under every address rule of the program, each keeping its own
// rules on top.
struct UrlPieces
{
    // A "://" comes before any "/".
    bool hasScheme = false;
    // The text before "://" as written, and in lower case.
    std::string_view schemeText;
    std::string scheme;
    // From after "://" (or the start) to the first character of authorityEnd.
    std::string_view authority;
    // From that character on; empty when there is none.
    std::string_view rest;
};

UrlPieces splitUrl(std::string_view text, std::string_view authorityEnd = "/");

// Splits "[scheme://]host[:port]/path". The scheme is two to five of the letters
// h, t, p, s, w (any case; returned in lower case, "http" when absent); the
// host is one or more bytes other than "/", " " and ":"; the port defaults to
// "443" for https and wss and to "80" otherwise; the query is the path from its
// "/" on, which may not hold a line break. Text of any other shape gives four
// empty fields.
ParsedURI parseUri(std::string_view text);

} // namespace stdext
