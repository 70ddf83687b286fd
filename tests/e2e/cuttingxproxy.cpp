/*
 * Relays X connections between clients and a real server until a chosen byte sequence has been
 * seen often enough, then drops them all. The constructor binds a free display number and starts
 * relay() on a thread, which pairs each accepted client with its own connection to the real
 * server. While that thread runs, it alone uses the links, the countdown and the listener; other
 * threads learn of the cut through the atomic m_cut. The destructor wakes the thread through the
 * stop pipe and joins it before closing the descriptors.
 */
#include "cuttingxproxy.h"

#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The socket of display N in the abstract namespace, where Xlib looks first.
sockaddr_un abstractAddress(int number, socklen_t& length)
{
    // An abstract name starts with a zero byte and has no terminator, so the length must be exact:
    // for display 700 it counts that byte and the 19 characters of the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return address;
}

struct Link
{
    int client = -1;
    int server = -1;
    std::string tail; // the client's last bytes, for a name split between two writes
};

// A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
// into a failed send instead of a SIGPIPE that would end the test process.
bool sendAll(int to, const char* data, size_t size)
{
    for(size_t sent = 0; sent < size;) {
        const ssize_t now = ::send(to, data + sent, size - sent, MSG_NOSIGNAL);
        if(now <= 0)
            return false;
        sent += static_cast<size_t>(now);
    }
    return true;
}

bool passOn(int from, int to)
{
    char buffer[65536];
    const ssize_t got = ::read(from, buffer, sizeof(buffer));
    return got > 0 && sendAll(to, buffer, static_cast<size_t>(got));
}

} // namespace

CuttingXProxy::CuttingXProxy(const std::string& server, std::string cutAt, int occurrence)
    : m_cutAt(std::move(cutAt)), m_occurrencesLeft(occurrence)
{
    // ":5" gives "/tmp/.X11-unix/X5".
    m_serverSocket = "/tmp/.X11-unix/X" + server.substr(server.find(':') + 1);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if(m_listener < 0 || ::pipe(m_stopPipe) != 0)
        return;
    // A display number no server holds: binding its abstract name fails while one does.
    for(int number = 700; number < 1000; ++number) {
        socklen_t length = 0;
        const sockaddr_un address = abstractAddress(number, length);
        if(::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(m_listener, 16) == 0) {
            m_name = ":" + std::to_string(number);
            break;
        }
    }
    if(!m_name.empty())
        m_thread = std::thread([this] { relay(); });
}

CuttingXProxy::~CuttingXProxy()
{
    if(m_thread.joinable()) {
        // The relay polls without a timeout, so only an event such as this byte wakes it.
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopPipe[1], &byte, 1);
        m_thread.join();
    }
    for(const int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]}) {
        if(fd >= 0)
            ::close(fd);
    }
}

void CuttingXProxy::relay()
{
    std::vector<Link> links;
    auto cutAll = [&] {
        for(const Link& link : links) {
            ::close(link.client);
            ::close(link.server);
        }
        // Emptied so that the closing loop at the end of relay() does not close these descriptors
        // again; the listener's -1 does the same for the destructor.
        links.clear();
        ::close(m_listener);
        m_listener = -1;
        // Set last, so whoever sees hasCut() true finds the connections already closed.
        m_cut = true;
    };
    for(;;) {
        // The order matters below: the stop pipe, the listener while open, then client and server
        // of each link.
        std::vector<pollfd> watched{{m_stopPipe[0], POLLIN, 0}};
        if(m_listener >= 0)
            watched.push_back({m_listener, POLLIN, 0});
        for(const Link& link : links) {
            watched.push_back({link.client, POLLIN, 0});
            watched.push_back({link.server, POLLIN, 0});
        }
        if(::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if(watched[0].revents)
            break;
        // With the listener open this becomes 2, so link 1 has its client at watched[4] and its
        // server at watched[5].
        size_t at = 1;
        if(m_listener >= 0 && watched[at++].revents) {
            Link link;
            link.client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            link.server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, m_serverSocket.c_str(), sizeof(address.sun_path) - 1);
            if(link.client >= 0 && link.server >= 0 &&
               ::connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                links.push_back(link);
            } else {
                ::close(link.client);
                ::close(link.server);
            }
            continue; // the list of watched sockets changed
        }
        for(size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            const short fromClient = watched[at + 2 * i].revents;
            const short fromServer = watched[at + 2 * i + 1].revents;
            if(fromClient) {
                char buffer[65536];
                const ssize_t got = ::read(link.client, buffer, sizeof(buffer));
                // With "RENDER" as the name, a read ending in "REN" and a next one starting with
                // "DER" still match.
                const std::string seen = link.tail + std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0);
                if(got > 0 && seen.find(m_cutAt) != std::string::npos && --m_occurrencesLeft == 0) {
                    // The bytes just read are not passed on, so the real server never gets the end
                    // of the final occurrence.
                    cutAll();
                    break;
                }
                // Once seen, the name is not counted again from the tail.
                link.tail = seen.find(m_cutAt) != std::string::npos ? std::string()
                                                                     : seen.substr(seen.size() > m_cutAt.size() ? seen.size() - m_cutAt.size() : 0);
                // Only the new bytes are sent; the tail went out with an earlier read.
                if(got <= 0 || !sendAll(link.server, buffer, static_cast<size_t>(got))) {
                    ::close(link.client);
                    ::close(link.server);
                    links.erase(links.begin() + static_cast<long>(i));
                    // Erasing shifts the later links away from their places in watched, so polling
                    // starts anew.
                    break;
                }
            }
            if(fromServer && !passOn(link.server, link.client)) {
                ::close(link.client);
                ::close(link.server);
                links.erase(links.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    for(const Link& link : links) {
        ::close(link.client);
        ::close(link.server);
    }
}
