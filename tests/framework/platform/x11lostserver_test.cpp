// An X server that goes away under a connection of this program: calls on it
// return, the loss is noted once, and no GLX or EGL call is made on it.
#include <gtest/gtest.h>

#include "e2e/privatexserver.h"

#include <framework/platform/x11/glcontext.h>
#include <framework/platform/x11/x11connection.h>
#include <framework/platform/x11/x11display.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildEnd
{
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string output;
};

// Runs `body` in a child process on a private X server of its own; the
// server is ended when the body calls the function it is given. The body's
// result is the child's exit status.
ChildEnd runWhileTheServerGoes(const std::function<int(const std::function<void()>& takeServer)>& body)
{
    PrivateXServer server;
    EXPECT_FALSE(server.name().empty()) << "Xvfb did not start";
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
        setenv("DISPLAY", server.name().c_str(), 1);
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
    if(read(ready[0], &byte, 1) == 1)
        server.stop();
    [[maybe_unused]] const ssize_t written = write(gone[1], &byte, 1);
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
