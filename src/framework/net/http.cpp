/*
 * Runs HTTP and WebSocket work on one I/O thread and hands the results to the scripts. A public
 * call takes an id on the calling thread and posts the work to the io_context, where a record
 * enters the operations map and a session is started. The session calls back on that thread; the
 * callback queues a dispatcher event for the script and, at the end, erases the map entries. The
 * maps in Io need no lock because that thread alone touches them, whereas m_downloads is guarded
 * by a mutex.
 */
#include <utility>

#include "http.h"
#include "httpsession.h"

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/format.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace asio = boost::asio;

VK_GLOBAL(Http) Http g_http;

namespace {

constexpr int defaultTimeout = 5;

int effectiveTimeout(int timeout) { return timeout == 0 ? defaultTimeout : timeout; }

// The CRC-32 as eight lower-case digits, zero-padded: "123456789" gives cbf43926. The inner call
// with a null pointer yields the starting value.
std::string crc32Hex(const std::string& bytes)
{
    const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    return stdext::format("%08x", static_cast<unsigned long>(crc));
}

std::string withoutLeadingSlash(std::string path)
{
    if(path.starts_with('/'))
        path.erase(0, 1);
    return path;
}

} // namespace

// What only the I/O thread touches, and the thread itself.
struct Http::Io
{
    asio::io_context context;
    // Keeps run() from returning while no operation is pending; terminate() drops it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
    std::thread thread;
    std::map<int32_t, HttpResultPtr> operations;
    std::map<int32_t, std::shared_ptr<WebsocketSession>> websockets;
};

Http::Http() : m_io(std::make_unique<Io>()) {}

Http::~Http()
{
    terminate();
    // The lookup set by init() captures this and must not outlive the object.
    g_resources.setDownloadLookup(nullptr);
}

void Http::init()
{
    if(m_working)
        return;
    m_working = true;
    g_resources.setDownloadLookup([this](const std::string& path) -> std::shared_ptr<const std::string> {
        HttpResultPtr record = getFile(path);
        if(!record)
            return nullptr;
        // The returned pointer shares ownership of the whole record but points at its response, so
        // the body is not copied and lives as long as the reader holds it.
        return std::shared_ptr<const std::string>(record, &record->response);
    });
    // A context stopped by terminate() would make run() return at once, so it is restarted for a
    // later init().
    m_io->context.restart();
    m_io->workGuard.emplace(m_io->context.get_executor());
    m_io->thread = std::thread([this] {
        // An exception thrown by a handler leaves run(); logging it and entering run() again keeps
        // the other operations going. A normal return ends the thread.
        for(;;) {
            try {
                m_io->context.run();
                return;
            } catch(const std::exception& e) {
                g_logger.error(stdext::format("HTTP I/O thread: %s", e.what()));
            }
        }
    });
}

void Http::terminate()
{
    if(!m_working)
        return;
    m_working = false;
    // Captured by reference, which holds because this frame waits for it. For the same reason
    // terminate() must not be called on the I/O thread, which would wait for itself.
    std::promise<void> closed;
    asio::post(m_io->context, [this, &closed] {
        // Closing a session can lead to the callback of ws(), which erases from the websockets
        // map, so the loop runs over a copy.
        std::vector<std::shared_ptr<WebsocketSession>> sessions;
        for(const auto& entry : m_io->websockets)
            sessions.push_back(entry.second);
        for(const auto& session : sessions)
            session->close();
        for(const auto& entry : m_io->operations)
            entry.second->canceled = true;
        closed.set_value();
    });
    closed.get_future().wait();
    m_io->workGuard.reset();
    m_io->context.stop();
    m_io->thread.join();
}

HttpResultPtr Http::newRecord(const std::string& url, int operationId)
{
    auto record = std::make_shared<HttpResult>();
    record->url = url;
    record->operationId = operationId;
    m_io->operations[operationId] = record;
    return record;
}

void Http::startRequest(int operationId, const std::string& url, const std::string& postData, int timeout, bool isJson,
                        const RequestCallback& callback)
{
    // The user agent is copied on the calling thread, so a later setUserAgent() does not change a
    // request already queued. The session pointer is not kept, because the handlers begun by
    // start() hold the session.
    asio::post(m_io->context, [this, url, postData, userAgent = m_userAgent, timeout, isJson, operationId, callback] {
        HttpResultPtr record = newRecord(url, operationId);
        record->postData = postData;
        HttpSession::create(m_io->context, url, userAgent, timeout, isJson, record, callback)->start();
    });
}

// The name pointers are captured as they are, so they must outlive the operation; get() and post()
// pass string literals.
Http::RequestCallback Http::scriptRequestCallback(int operationId, const char* eventName, const char* doneField,
                                                  const char* progressField)
{
    return [this, operationId, eventName, doneField, progressField](const HttpResultPtr& record) {
        // Taken now, on the I/O thread: a progress event that runs after the request has ended
        // must still call progressField, or the script would get its final call twice.
        const bool finished = record->finished;
        g_dispatcher.addEvent(eventName, [record, finished, doneField, progressField] {
            if(finished)
                luaInterface.callGlobalField("g_http", doneField, record->operationId, record->url, record->error,
                                             record->response);
            else
                luaInterface.callGlobalField("g_http", progressField, record->operationId, record->url,
                                             record->progress.load());
        });
        if(finished)
            m_io->operations.erase(operationId);
    };
}

int Http::get(const std::string& url, int timeout)
{
    const int operationId = nextOperationId();
    startRequest(operationId, url, "", effectiveTimeout(timeout), false,
                 scriptRequestCallback(operationId, "Http::onGet", "onGet", "onGetProgress"));
    return operationId;
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson)
{
    if(data.empty()) {
        g_logger.log(Fw::LogError, stdext::format("Invalid post request for %s, empty data, use get instead", url));
        return -1;
    }
    const int operationId = nextOperationId();
    startRequest(operationId, url, data, effectiveTimeout(timeout), isJson,
                 scriptRequestCallback(operationId, "Http::onPost", "onPost", "onPostProgress"));
    return operationId;
}

Http::RequestCallback Http::downloadCallback(int operationId, const std::string& path)
{
    return [this, operationId, path](const HttpResultPtr& record) {
        // 64-bit arithmetic: size × 10 outgrows 32 bits above about 214 MB.
        const int64_t now = g_clock.realMicros();
        // Microseconds since the previous download callback, at least 1 so that the division is
        // defined. With size 1000000 and 99999 microseconds gone, elapsed is 100000 and speed 100;
        // size 2000000000 over 1 is cut to 2147483647.
        const int64_t elapsed = std::max<int64_t>(now - m_lastDownloadCallbackTime + 1, 1);
        const int64_t speed = std::min<int64_t>(int64_t(record->size) * 10 / elapsed, INT32_MAX);
        m_downloadSpeed = static_cast<int32_t>(speed);
        m_lastDownloadCallbackTime = now;

        if(record->finished) {
            const std::string checksum = crc32Hex(record->response);
            g_dispatcher.addEvent("Http::onDownload", [this, record, path, checksum] {
                // Stored before the script is called, so its onDownload can already open the file;
                // a failed download leaves an earlier one under the same path in place.
                if(record->error.empty())
                    storeDownload(path, record);
                luaInterface.callGlobalField("g_http", "onDownload", record->operationId, record->url, record->error,
                                             path, checksum);
            });
            m_io->operations.erase(operationId);
        } else {
            const int32_t reported = m_downloadSpeed;
            g_dispatcher.addEvent("Http::onDownloadProgress", [record, reported] {
                luaInterface.callGlobalField("g_http", "onDownloadProgress", record->operationId, record->url,
                                             record->progress.load(), reported);
            });
        }
    };
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    const int operationId = nextOperationId();
    startRequest(operationId, url, "", effectiveTimeout(timeout), false, downloadCallback(operationId, path));
    return operationId;
}

void Http::storeDownload(const std::string& path, const HttpResultPtr& record)
{
    std::lock_guard lock(m_downloadsMutex);
    m_downloads[withoutLeadingSlash(path)] = record;
}

HttpResultPtr Http::getFile(std::string path)
{
    path = withoutLeadingSlash(std::move(path));
    std::lock_guard lock(m_downloadsMutex);
    const auto it = m_downloads.find(path);
    return it == m_downloads.end() ? nullptr : it->second;
}

int Http::ws(const std::string& url, int timeout)
{
    const int operationId = nextOperationId();
    asio::post(m_io->context, [this, url, timeout = effectiveTimeout(timeout), operationId, userAgent = m_userAgent] {
        HttpResultPtr record = newRecord(url, operationId);
        auto callback = [this, record](WebsocketCallbackType type, const std::string& message) {
            g_dispatcher.addEvent("Http::ws", [record, type, message] {
                static const char* const fields[] = {"onWsOpen", "onWsMessage", "onWsError", "onWsClose"};
                // type is the index into fields, so the names must stay in the order of the
                // enumeration; the range test keeps other values from reading outside the table.
                if(type >= WEBSOCKET_OPEN && type <= WEBSOCKET_CLOSE)
                    luaInterface.callGlobalField("g_http", fields[type], record->operationId, message);
            });
            if(type == WEBSOCKET_CLOSE) {
                m_io->websockets.erase(record->operationId);
                m_io->operations.erase(record->operationId);
            }
        };
        auto session = WebsocketSession::create(m_io->context, url, userAgent, timeout, record, callback);
        m_io->websockets[operationId] = session;
        session->start();
    });
    return operationId;
}

// True says just that the message was queued; on the I/O thread an id without a session drops it.
bool Http::wsSend(int operationId, const std::string& message)
{
    asio::post(m_io->context, [this, operationId, message] {
        const auto it = m_io->websockets.find(operationId);
        if(it != m_io->websockets.end())
            it->second->send(message);
    });
    return true;
}

bool Http::cancel(int operationId)
{
    asio::post(m_io->context, [this, operationId] {
        // The copied pointer keeps the session alive while close() runs, since its callback may
        // erase the map entry.
        if(const auto it = m_io->websockets.find(operationId); it != m_io->websockets.end())
            std::shared_ptr<WebsocketSession>(it->second)->close();
        const auto it = m_io->operations.find(operationId);
        if(it == m_io->operations.end() || it->second->canceled)
            return;
        // Held by value because on_error() can run the callback, which erases the entry from the
        // map.
        HttpResultPtr record = it->second;
        record->canceled = true;
        if(auto session = record->session.lock())
            session->on_error("canceled", "");
    });
    return true;
}
