// HTTP responses from outside as the client reads them on top of the HTTP
// library: the status line, Content-Length, Location and the redirects it
// starts (up to their limit), chunked bodies, bodies cut short or running to
// the end of the stream. The first byte picks a GET or a POST (with JSON);
// the rest is the server's whole answer, given to every connection of the
// request. Every request ends once, in a response or an error.
#include "support/fuzz_driver.h"

#include "pairpeer.h"

#include <framework/net/httpsession.h>

#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Post = 1, Json = 2;
constexpr int maxRedirects = 10;

void fault(const char* what)
{
    std::fprintf(stderr, "http response: %s\n", what);
    std::abort();
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size < 1)
        return 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    boost::asio::io_context context;
    PairPeer peer(context, [&](const std::string&) { return answer; }, true);

    const auto record = std::make_shared<HttpResult>();
    record->url = "http://fuzz.test/file";
    if(data[0] & Post)
        record->postData = "{\"a\":1}";
    int ends = 0;
    int lastProgress = 0;
    const auto session = HttpSession::create(context, record->url, "fuzz", 30, data[0] & Json, record, [&](const HttpResultPtr& r) {
        if(r != record || ends > 0)
            fault("a call after the end, or of another record");
        if(r->progress < lastProgress || r->progress > 100)
            fault("progress out of order");
        lastProgress = r->progress;
        if(r->finished) {
            ++ends;
            peer.stop();
        }
    }, peer.connector());
    session->start();
    context.run();

    if(ends != 1 || !record->finished)
        fault("the request did not end once");
    if(record->redirects > maxRedirects)
        fault("more redirects than the limit");
    if(record->error.empty() && (record->status < 200 || record->status >= 300 || record->progress != 100))
        fault("a response without an error outside 2xx, or not whole");
    if(!record->error.empty() && !record->response.empty())
        fault("an error with a body");
    return 0;
}

VK_FUZZ_SEEDS
{
    const auto get = [](const std::string& answer) { return std::string(1, '\0') + answer; };
    return {
        get("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"),
        std::string(1, char(Post | Json)) + "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
        get("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\n"),
        get("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nx"),
        get("HTTP/1.1 302 Found\r\nLocation: http://other.test:8080/next?a=b\r\nContent-Length: 0\r\n\r\n"),
        get("HTTP/1.1 301 Moved\r\nLocation: /relative\r\n\r\n"),
        get("HTTP/1.1 307 Temporary\r\nLocation: https://secure.test/\r\n\r\n"),
        get("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"),
        get("HTTP/1.0 200 OK\r\n\r\nup to the end of the stream"),
        get("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short"),
        get("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"),
        get("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"),
        get("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"),
        get("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"),
        get("HTTP/1.1 204 No Content\r\n\r\n"),
        get("HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n"),
        get("garbage\r\n\r\n"),
    };
}
