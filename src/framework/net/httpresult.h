#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class HttpSession;

// The record of one get, post, download or WebSocket operation of Http. The
// I/O thread writes it; the events posted to the processing thread read it.
struct HttpResult
{
    std::string url; // as the script gave it; a redirect does not change it
    int32_t operationId = 0;
    int32_t status = 0;
    int32_t size = 0; // Content-Length of the last response, 0 when absent
    std::atomic<int32_t> progress{0}; // percent of the body; events read it when they run
    int32_t redirects = 0;
    bool connected = false;
    bool finished = false;
    bool canceled = false;
    std::string postData;
    std::string response;
    std::string error;
    std::weak_ptr<HttpSession> session;
};

using HttpResultPtr = std::shared_ptr<HttpResult>;
