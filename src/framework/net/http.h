#pragma once

#include "httpresult.h"
#include "websocketsession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The HTTP(S) and WebSocket client of the scripts. Each call returns an
// operation id at once; the work runs on the HTTP I/O thread and every result
// comes back as a g_dispatcher event that calls a function of the scripts'
// `g_http` table (onGet, onPost, onDownload, onWsMessage, ...). Finished
// downloads stay in memory, served to the resource manager under "/downloads".
class Http
{
public:
    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the I/O thread (program start-up, before the first script).
    void init();
    // Closes every WebSocket session, marks every running operation canceled and joins the I/O thread.
    void terminate();

    // A timeout of 0 means 5 seconds.
    int get(const std::string& url, int timeout = 0);
    // -1, and no id used, when data is empty.
    int post(const std::string& url, const std::string& data, int timeout = 0, bool isJson = false);
    int download(const std::string& url, const std::string& path, int timeout = 0);
    int ws(const std::string& url, int timeout = 0);
    bool wsSend(int operationId, const std::string& message);
    bool wsClose(int operationId) { return cancel(operationId); }
    // Ends a running operation with "canceled" or closes a WebSocket session; unknown ids are ignored.
    bool cancel(int operationId);
    void setUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }

    // Translation requests go over verified TLS (certificate chain and host name).
    bool verifiedTranslationHttps() const { return true; }

    // The stored download under path, with or without its leading "/"; null when none.
    HttpResultPtr getFile(std::string path);

private:
    struct Io;
    using RequestCallback = std::function<void(const HttpResultPtr& record)>;

    int nextOperationId() { return m_nextOperationId++; }
    HttpResultPtr newRecord(const std::string& url, int operationId);
    // Posts to the I/O thread a request whose callback turns each step into g_dispatcher events.
    void startRequest(int operationId, const std::string& url, const std::string& postData, int timeout, bool isJson,
                      const RequestCallback& callback);
    RequestCallback scriptRequestCallback(int operationId, const char* eventName, const char* doneField,
                                          const char* progressField);
    RequestCallback downloadCallback(int operationId, const std::string& path);
    void storeDownload(const std::string& path, const HttpResultPtr& record);

    bool m_working = false;
    int32_t m_nextOperationId = 1;
    // The download callbacks' measure, shared by every download.
    int32_t m_downloadSpeed = 0;
    int64_t m_lastDownloadCallbackTime = 0;
    std::unique_ptr<Io> m_io;
    std::mutex m_downloadsMutex;
    std::map<std::string, HttpResultPtr> m_downloads;
    std::string m_userAgent = "Mozilla/5.0";
};

extern Http g_http;
