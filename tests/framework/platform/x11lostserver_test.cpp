// An X server that goes away under a connection of this program: calls on it
// return, the loss is noted once, and no GLX or EGL call is made on it.
#include <gtest/gtest.h>

#include "e2e/cuttingxproxy.h"
#include "e2e/privatexserver.h"

#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11connection.h>
#include <framework/platform/x11/x11display.h>
#include <framework/platform/x11/x11lostservercall.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildEnd
{
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string output;
};

// Runs `body` in a child process on a private X server of its own; the
// server is ended when the body calls the function it is given, or, with
// `cutAt`, when the body's connections first send those bytes. The body's
// result is the child's exit status.
ChildEnd runWhileTheServerGoes(const std::function<int(const std::function<void()>& takeServer)>& body,
                               const std::string& cutAt = "")
{
    PrivateXServer server;
    EXPECT_FALSE(server.name().empty()) << "Xvfb did not start";
    std::unique_ptr<CuttingXProxy> proxy;
    if(!cutAt.empty()) {
        proxy = std::make_unique<CuttingXProxy>(server.name(), cutAt);
        EXPECT_FALSE(proxy->name().empty()) << "the proxy did not listen";
    }
    const std::string display = proxy ? proxy->name() : server.name();
    char outputName[] = "/tmp/lostserver-XXXXXX";
    const int output = mkstemp(outputName);
    int ready[2], gone[2];
    if(server.name().empty() || output < 0 || pipe(ready) != 0 || pipe(gone) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if(child == 0) {
        close(ready[0]);
        close(gone[1]);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        const int status = body([&] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = write(ready[1], &byte, 1);
            char answer = 0;
            [[maybe_unused]] const ssize_t got = read(gone[0], &answer, 1);
        });
        std::fflush(nullptr);
        _exit(status);
    }
    close(ready[1]);
    close(gone[0]);
    char byte = 0;
    if(read(ready[0], &byte, 1) == 1) {
        server.stop();
        [[maybe_unused]] const ssize_t written = write(gone[1], &byte, 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(gone[1]);
    close(output);
    std::ifstream in(outputName);
    std::stringstream text;
    text << in.rdbuf();
    unlink(outputName);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text.str()};
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const std::string lossLine = "WARNING: Lost the connection to the X display";

// Stands in for the crash report: a fault that reaches it ends the child with 70.
void installCrashStandIn()
{
    struct sigaction action{};
    action.sa_handler = [](int) {
        static const char text[] = "crash handler\n";
        [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, sizeof(text) - 1);
        _exit(70);
    };
    sigemptyset(&action.sa_mask);
    for(const int signal : {SIGSEGV, SIGBUS, SIGABRT})
        sigaction(signal, &action, nullptr);
}

// A read of a page that may not be read: the fault of a read through a missing reply.
void readAnInaccessiblePage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    [[maybe_unused]] const int value = *static_cast<volatile int*>(page);
}

} // namespace

// The socket tells of the loss before any call; calls that need the server
// (a round trip meets the closed connection inside Xlib) then return instead
// of ending the process, and the loss is told once.
TEST(X11LostServer, CallsOnALostConnectionReturnAndTheLossIsToldOnce)
{
    for(const bool askFirst : {true, false}) {
        SCOPED_TRACE(askFirst ? "the socket is asked first" : "Xlib meets the loss first");
        const ChildEnd end = runWhileTheServerGoes([askFirst](const std::function<void()>& takeServer) {
            Display* display = openX11Display();
            if(!display)
                return 10;
            takeServer();
            if(askFirst && !x11ConnectionBroken(display))
                return 11;
            XSync(display, False);
            XInternAtom(display, "AFTER_THE_LOSS", False);
            XSync(display, False);
            if(!isX11ConnectionLost() || !x11ConnectionBroken(display))
                return 12;
            closeX11Display(display);
            return 0;
        });
        EXPECT_EQ(end.status, 0) << end.output;
        EXPECT_EQ(countOf(end.output, lossLine), 1u) << end.output;
        EXPECT_EQ(end.output.find("X connection to"), std::string::npos) << end.output;
    }
}

// Mesa's GLX and EGL may crash on a connection whose server has gone: the
// context makes no call on one and leaves the failure to the window, quietly.
TEST(X11LostServer, TheContextMakesNoCallOnALostConnection)
{
    const ChildEnd beforeTheVisual = runWhileTheServerGoes([](const std::function<void()>& takeServer) {
        Display* display = openX11Display();
        if(!display)
            return 10;
        std::unique_ptr<GlContext> context = createGlContext();
        takeServer();
        if(context->chooseVisual(display) != 0)
            return 11;
        context->abandon();
        return 0;
    });
    EXPECT_EQ(beforeTheVisual.status, 0) << beforeTheVisual.output;
    EXPECT_EQ(beforeTheVisual.output.find("FATAL"), std::string::npos) << beforeTheVisual.output;

    const ChildEnd beforeTheContext = runWhileTheServerGoes([](const std::function<void()>& takeServer) {
        Display* display = openX11Display();
        if(!display)
            return 10;
        std::unique_ptr<GlContext> context = createGlContext();
        const XWindowHandle window = createX11Window(display, context->chooseVisual(display), 64, 64, "lost server");
        XSync(display, False);
        takeServer();
        context->create(window);
        context->makeCurrent();
        context->abandon();
        return 0;
    });
    EXPECT_EQ(beforeTheContext.status, 0) << beforeTheContext.output;
    EXPECT_EQ(beforeTheContext.output.find("FATAL"), std::string::npos) << beforeTheContext.output;
}

// A fault inside a call that talks to the server counts as the server's
// going only when the connection has broken by then: the call is abandoned
// and returns false, the loss told once. Any other fault reaches the handler
// that was there before.
TEST(X11LostServer, AFaultInACallIsAbandonedOnlyOnceTheServerHasGone)
{
    struct Fault
    {
        const char* name;
        void (*raise)();
    };
    for(const Fault fault : {Fault{"an invalid read", readAnInaccessiblePage}, Fault{"an assertion", [] { std::abort(); }}}) {
        for(const bool serverGone : {true, false}) {
            SCOPED_TRACE(std::string(fault.name) + (serverGone ? ", the server gone" : ", the server there"));
            const ChildEnd end = runWhileTheServerGoes([&](const std::function<void()>& takeServer) {
                installCrashStandIn();
                Display* display = openX11Display();
                if(!display)
                    return 10;
                const bool returned = callWhileTheServerStays(display, [&] {
                    // The server goes in the middle of the call, which meets that in a round trip.
                    if(serverGone)
                        takeServer();
                    XSync(display, False);
                    fault.raise();
                });
                std::printf("call abandoned: %s\n", returned ? "no" : "yes");
                return isX11ConnectionLost() ? 0 : 11;
            });
            if(serverGone) {
                EXPECT_EQ(end.status, 0) << end.output;
                EXPECT_NE(end.output.find("call abandoned: yes"), std::string::npos) << end.output;
                EXPECT_EQ(countOf(end.output, lossLine), 1u) << end.output;
            } else {
                EXPECT_EQ(end.status, 70) << end.output;
                EXPECT_EQ(end.output.find("call abandoned"), std::string::npos) << end.output;
            }
        }
    }
}

// The server going while the connection is being made (inside XOpenDisplay,
// before a display exists to take the handler that keeps Xlib from calling
// exit()) gives no connection: the loss is told once and the program goes on.
TEST(X11LostServer, ALossWhileTheConnectionIsMadeGivesNoConnection)
{
    const ChildEnd end = runWhileTheServerGoes([](const std::function<void()>&) {
        if(openX11Display())
            return 10;
        return isX11ConnectionLost() ? 0 : 11;
    }, "BIG-REQUESTS");
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_EQ(countOf(end.output, lossLine), 1u) << end.output;
    EXPECT_EQ(end.output.find("X connection to"), std::string::npos) << end.output;
}

// Mesa's first GLX or EGL call on a display makes several round trips, and
// GLX reads one reply (the MIT-SHM query) without checking it: the server
// going just then makes the context fail quietly, not crash.
TEST(X11LostServer, TheServerGoingInsideTheFirstGlCallFailsTheContextQuietly)
{
    // The last query of each one's start.
    const std::string cutAt = createGlContext()->isOpenGLES() ? "DRI2" : "MIT-SHM";
    const ChildEnd end = runWhileTheServerGoes([](const std::function<void()>&) {
        Display* display = openX11Display();
        if(!display)
            return 10;
        std::unique_ptr<GlContext> context = createGlContext();
        if(context->chooseVisual(display) != 0)
            return 11;
        context->abandon();
        return isX11ConnectionLost() ? 0 : 12;
    }, cutAt);
    EXPECT_EQ(end.status, 0) << end.output;
    EXPECT_EQ(countOf(end.output, lossLine), 1u) << end.output;
    EXPECT_EQ(end.output.find("FATAL"), std::string::npos) << end.output;
}
