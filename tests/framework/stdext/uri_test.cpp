/*
 * Checks two levels of URL splitting. splitUrl cuts text into scheme, authority and rest without
 * judging them, while parseUri also fills in defaults and accepts only complete, well-formed
 * addresses. A refused address gives four empty fields and no exception, so a caller can test any
 * field to learn of failure.
 */
#include "framework/stdext/uri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StdextUri, SplitsUrls)
{
    struct Case { std::string text, protocol, domain, port, query; };
    // Without a scheme the protocol is http. A missing port becomes 443 for https and wss, and 80
    // for http and ws. The scheme is lowered but the host keeps its case, and a port stays text,
    // so "0001" keeps its zeros.
    for(const Case& c : std::vector<Case>{
            {"wss://game.example.org:7172/ws/login", "wss", "game.example.org", "7172", "/ws/login"},
            {"HTTPS://Host.Example/a", "https", "Host.Example", "443", "/a"},
            {"example.com/index.html", "http", "example.com", "80", "/index.html"},
            {"https://host/", "https", "host", "443", "/"},
            {"wss://host/x", "wss", "host", "443", "/x"},
            {"ws://host/x", "ws", "host", "80", "/x"},
            {"host:8080/", "http", "host", "8080", "/"},
            {"http://h/a b?c=d e", "http", "h", "80", "/a b?c=d e"},
            {"pt://h:0001/p", "pt", "h", "0001", "/p"},
        }) {
        ParsedURI uri = stdext::parseUri(c.text);
        EXPECT_EQ(uri.protocol, c.protocol) << c.text;
        EXPECT_EQ(uri.domain, c.domain) << c.text;
        EXPECT_EQ(uri.port, c.port) << c.text;
        EXPECT_EQ(uri.query, c.query) << c.text;
    }
}

TEST(StdextUri, OtherShapesGiveEmptyFields)
{
    for(const char* bad : {"https://host", "host", "", "/path", "http:///path", "ftp://host/", "httpsss://host/",
                           "h://host/", "http://ho st/", "http://host:/p", "http://host:80x/p", "http://host/a\nb",
                           "http://host/\r", "http:/host/"}) {
        ParsedURI uri = stdext::parseUri(bad);
        EXPECT_TRUE(uri.protocol.empty() && uri.domain.empty() && uri.port.empty() && uri.query.empty()) << bad;
    }
}

TEST(StdextUri, SplitsSchemeAuthorityAndRest)
{
    struct Case { std::string text, authorityEnd; bool hasScheme; std::string schemeText, scheme, authority, rest; };
    for(const Case& c : std::vector<Case>{
            {"WsS://h:1/p?q", "/", true, "WsS", "wss", "h:1", "/p?q"},
            {"ws://h?x", "/?", true, "ws", "ws", "h", "?x"},
            {"ws://h?x", "/", true, "ws", "ws", "h?x", ""},
            {"host/a://b", "/", false, "", "", "host", "/a://b"},
            {"://h", "/", true, "", "", "h", ""},
            {"", "/", false, "", "", "", ""},
        }) {
        const stdext::UrlPieces pieces = stdext::splitUrl(c.text, c.authorityEnd);
        EXPECT_EQ(pieces.hasScheme, c.hasScheme) << c.text;
        EXPECT_EQ(pieces.schemeText, c.schemeText) << c.text;
        EXPECT_EQ(pieces.scheme, c.scheme) << c.text;
        EXPECT_EQ(pieces.authority, c.authority) << c.text;
        EXPECT_EQ(pieces.rest, c.rest) << c.text;
    }
}

TEST(StdextUri, LongInputNeedsNoDeepRecursion)
{
    // 4 << 20 is about four million characters, enough to exhaust the stack of a matcher that
    // recurses per character. The query is one longer than the path because it includes the slash.
    std::string path(4 << 20, 'a');
    ParsedURI uri = stdext::parseUri("http://host/" + path);
    EXPECT_EQ(uri.query.size(), path.size() + 1);
    EXPECT_TRUE(stdext::parseUri(std::string(4 << 20, 'h')).domain.empty());
}

} // namespace
