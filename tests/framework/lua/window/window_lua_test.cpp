// The window and graphics singletons called from Lua on a live display: what
// scripts read must be what the X server has, and what they set must reach it.
#include "framework/core/physfs_fixture.h"
#include "framework/lua/luatest.h"
#include "support/pollloop.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/texturemanager.h>
#include <framework/platform/mouse.h>
#include <framework/platform/x11/x11window.h>

#include "framework/graphics/gl/backendloader.h"

#include <gmock/gmock.h>
#include <physfs.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// The main loop in small: posted window work, the window's events, then their input translation.
void pump()
{
    // In this order one round can carry an event from the X queue to the state that scripts read.
    graphicsDispatcher.poll();
    g_window.poll();
    g_dispatcher.poll();
}

// X requests take effect asynchronously, so tests wait for a condition through here instead of
// checking after a single round. The result tells whether the condition came true.
bool pumpUntil(const std::function<bool()>& done)
{
    return pollUntil(pump, done);
}

// A square PNG of one colour.
std::string pngOfSize(int side)
{
    // Four bytes per pixel, all 200, alpha included; a side of 2 gives 16 bytes. The cast widens
    // the product before it can overflow an int.
    const std::vector<uint8_t> pixels(size_t(side) * side * 4, 200);
    std::ostringstream png;
    encodePng(png, side, side, 4, pixels.data());
    return png.str();
}

// g_window shown with its context and g_graphics up, a second client to look
// at it, and a folder on the search path. Cursor images are made here.
class WindowEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // A fatal message ends the program instead of waiting for someone to close its message window.
        g_logger.setTestMode(true);
        // Kept open for the whole program: the X server resets when its last client leaves.
        peer = XOpenDisplay(nullptr);
        // A fatal assertion leaves SetUp at once, so the later steps never run on a missing
        // display or file system.
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // Mounted at the root of the search path: a file "noise.png" in the folder is "/noise.png"
        // to the program.
        ASSERT_TRUE(PHYSFS_mount(files.path().c_str(), nullptr, 0));

        // Hands back an opaque white 32 by 32 image for whatever name is asked and records the
        // name, so no cursor files need to exist.
        g_window.setImageLoader([this](const std::string& file) {
            cursorFiles.push_back(file);
            return WindowImage{std::vector<uint8_t>(32 * 32 * 4, 255), Size(32, 32), 4};
        });
        g_window.init();
        // The functions are loaded once the window has its context and before g_graphics, which
        // calls them.
        ASSERT_TRUE(loadGLFunctions(&backendLoader).empty());
        g_graphics.setWindowSizeSource([] { return g_window.getSize(); });
        g_graphics.init();
        ASSERT_TRUE(g_graphics.isReady());
        g_window.show();
        // Showing a window is a request to the server; the tests start once the window knows that
        // it is visible.
        ASSERT_TRUE(pumpUntil([] { return g_window.isVisible(); }));
    }
    void TearDown() override
    {
        // Shaders, textures and fonts go first, while the graphics context still exists to release
        // what they hold there.
        g_shaders.clear();
        g_textures.clearCache();
        g_fonts.terminate();
        // Runs the graphics work posted so far before g_graphics shuts down.
        graphicsDispatcher.poll();
        g_graphics.terminate();
        g_window.terminate();
        // Both queues are emptied once more, so work posted during the shutdown does not stay
        // behind.
        g_dispatcher.poll();
        graphicsDispatcher.poll();
        PHYSFS_deinit();
        XCloseDisplay(peer);
    }

    // A connection of its own, so its answers come from the server and not from what g_window
    // remembers.
    Display* peer = nullptr;
    testfs::TempDir files;
    // Names given to the image loader, in the order they were asked for.
    std::vector<std::string> cursorFiles;
};

// googletest owns the object and keeps it until the program ends; this pointer gives the fixture
// access to its members.
WindowEnvironment* const environment =
    static_cast<WindowEnvironment*>(testing::AddGlobalTestEnvironment(new WindowEnvironment));

// Joins the Lua fixture to the live window. Tests act from a script and look through the peer, or
// send events as the peer and look from a script. Window, cursors and clipboard are shared by the
// tests, so changes that matter to others are undone.
class LiveWindowLua : public LuaTest
{
protected:
    Display* peer() const { return environment->peer; }
    Window window() const { return g_x11Window.getNativeWindow(); }

    // The client area's geometry as the X server has it.
    Rect serverGeometry() const
    {
        XWindowAttributes attrs{};
        XGetWindowAttributes(peer(), window(), &attrs);
        int x = 0, y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, which can be a window manager's
        // frame. Translating the corner 0, 0 to the root window gives the position on the screen.
        XTranslateCoordinates(peer(), window(), DefaultRootWindow(peer()), 0, 0, &x, &y, &child);
        return Rect(x, y, attrs.width, attrs.height);
    }
    // The window's geometry as a script reads it, as {x, y, width, height} in one text.
    std::string scriptGeometry()
    {
        // Same layout as text() below, so the two can be compared as strings.
        return run("local p, s = g_window.getPosition(), g_window.getSize() "
                   "return string.format('%d %d %d %d', p.x, p.y, s.width, s.height)");
    }
    static std::string text(const Rect& r)
    {
        return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
               std::to_string(r.height());
    }

    void send(XEvent& event, long mask)
    {
        // The event is addressed to the program's window although the peer sends it, so it arrives
        // like input from the server.
        event.xany.display = peer();
        event.xany.window = window();
        XSendEvent(peer(), window(), False, mask, &event);
        // Requests are buffered on the peer's connection; without the flush the event might not
        // leave while the test waits for it.
        XFlush(peer());
    }
    void sendKey(KeySym keysym, bool press)
    {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.root = DefaultRootWindow(peer());
        event.xkey.same_screen = True;
        // Key events carry keycodes, not symbols, so the code is looked up in the server's current
        // keyboard mapping.
        event.xkey.keycode = XKeysymToKeycode(peer(), keysym);
        send(event, press ? KeyPressMask : KeyReleaseMask);
    }
    void sendButton(unsigned int button, bool press, int x, int y)
    {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.root = DefaultRootWindow(peer());
        // Marks x and y as valid coordinates within the window.
        event.xbutton.same_screen = True;
        event.xbutton.button = button;
        event.xbutton.x = x;
        event.xbutton.y = y;
        send(event, press ? ButtonPressMask : ButtonReleaseMask);
    }
    // Passing text as a global avoids quoting it inside a chunk, which matters for shader sources
    // with line breaks.
    void setGlobalString(const std::string& name, const std::string& value)
    {
        luaInterface.pushString(value);
        luaInterface.setGlobal(name);
    }
    // Names are relative to the mounted folder, so the file is visible to the program under "/"
    // and the name.
    void writeFile(const std::string& name, const std::string& bytes)
    {
        testfs::writeFile(environment->files.path() / name, bytes);
    }
};

} // namespace

TEST_F(LiveWindowLua, GettersAgreeWithTheServer)
{
    XSync(peer(), False);
    // Compares two separate sources: the window's own record read by the script and the server's
    // answer to the peer.
    EXPECT_EQ(scriptGeometry(), text(serverGeometry()));
    EXPECT_EQ(run("local p = g_window.getPosition() return p.x == g_window.getX() and p.y == g_window.getY()"),
              "true");
    EXPECT_EQ(run("local s = g_window.getSize() return s.width == g_window.getWidth() and "
                  "s.height == g_window.getHeight()"),
              "true");

    // The expected size is that of the server's default screen, asked for through the peer.
    const std::string display = std::to_string(DisplayWidth(peer(), DefaultScreen(peer()))) + "x" +
                                std::to_string(DisplayHeight(peer(), DefaultScreen(peer())));
    EXPECT_EQ(run("local s = g_window.getDisplaySize() return s.width .. 'x' .. s.height"), display);
    EXPECT_EQ(run("return g_window.getDisplayWidth() .. 'x' .. g_window.getDisplayHeight()"), display);

    EXPECT_EQ(run("return g_window.isVisible()"), "true");
#ifdef OPENGL_ES
    EXPECT_EQ(run("return g_window.getPlatformType()"), "LINUX64-EGL");
#else
    EXPECT_EQ(run("return g_window.getPlatformType()"), "LINUX64-GLX");
#endif
}

TEST_F(LiveWindowLua, ResizeMoveAndTitleFromLuaReachTheServer)
{
    // The window starts at its minimum size; below it a resize is refused.
    run("g_window.resize({width = 320, height = 200})");
    pump();
    // 320 by 200 is below the minimum of 600 by 480, so the size must not change.
    EXPECT_EQ(g_window.getSize(), Size(600, 480));

    // The minimum has to come down first, or the resize would be refused as above. A chunk without
    // a return value reads as "nil", while a failed call would read as an error text.
    EXPECT_EQ(run("g_window.setMinimumSize({width = 200, height = 100}) g_window.resize({width = 320, height = 200}) "
                  "g_window.move({x = 30, y = 40}) g_window.setTitle('Velda client')"),
              "nil");
    ASSERT_TRUE(pumpUntil([this] { return serverGeometry() == Rect(30, 40, 320, 200); })) << text(serverGeometry());
    // The script's view follows once the window has handled its events, so it is awaited
    // separately from the server's.
    ASSERT_TRUE(pumpUntil([this] { return scriptGeometry() == "30 40 320 200"; })) << scriptGeometry();
    EXPECT_EQ(run("return g_window.getWidth() .. 'x' .. g_window.getHeight() .. '@' .. g_window.getX() .. ',' .. "
                  "g_window.getY()"),
              "320x200@30,40");
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(peer(), window(), &name));
    EXPECT_STREQ(name, "Velda client");
    // Xlib allocated the name, and the caller must release it.
    XFree(name);

    // With a colon the table itself comes first and is read as the position: no x or y, so 0, 0.
    run("g_window:move({x = 90, y = 90})");
    // Move reads just its first argument as the position, so the 90, 90 behind the table is
    // ignored.
    EXPECT_TRUE(pumpUntil([this] { return serverGeometry().topLeft() == Point(0, 0); })) << text(serverGeometry());

    // Puts size and minimum back for the tests that share this window.
    run("g_window.resize({width = 600, height = 480}) g_window.setMinimumSize({width = 600, height = 480})");
    ASSERT_TRUE(pumpUntil([] { return g_window.getSize() == Size(600, 480); }));
}

TEST_F(LiveWindowLua, KeysButtonsAndPointerAsScriptsSeeThem)
{
    sendKey(XK_a, true);
    sendKey(XK_b, true);
    // Both events travel on one connection in order, so once B is down, A has been handled too.
    ASSERT_TRUE(pumpUntil([] { return g_window.isKeyPressed(Fw::KeyB); }));
    EXPECT_EQ(run("return tostring(g_window.isKeyPressed(65)) .. tostring(g_window.isKeyPressed(66)) .. "
                  "tostring(g_window.isKeyPressed(67))"),
              "truetruefalse");
    // A is let go without a release event, so B is the one key left to release below.
    EXPECT_EQ(run("g_window.releaseAllKeysExcept(66) return tostring(g_window.isKeyPressed(65)) .. "
                  "tostring(g_window.isKeyPressed(66))"),
              "falsetrue");
    sendKey(XK_b, false);
    ASSERT_TRUE(pumpUntil([] { return !g_window.isKeyPressed(Fw::KeyB); }));

    // Button 3 is the right button (2).
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.root = DefaultRootWindow(peer());
    motion.xmotion.same_screen = True;
    // The motion sets the pointer position that the script reads further down.
    motion.xmotion.x = 25;
    motion.xmotion.y = 35;
    send(motion, PointerMotionMask);
    sendButton(Button3, true, 25, 35);
    ASSERT_TRUE(pumpUntil([] { return g_window.isMouseButtonPressed(Fw::MouseRightButton); }));
    // Writes two marks for each button from 0 to 8, first the window's state and then the mouse's.
    // The pair "PP" behind four dashes is button 2, and the rest must stay up.
    EXPECT_EQ(run("local out = {} for b = 0, 8 do out[#out + 1] = "
                  "(g_window.isMouseButtonPressed(b) and 'P' or '-') .. (g_mouse.isPressed(b) and 'P' or '-') end "
                  "return table.concat(out)"),
              "----PP------------");
    EXPECT_EQ(run("local p = g_window.getMousePosition() return p.x .. ',' .. p.y"), "25,35");
    sendButton(Button3, false, 25, 35);
    ASSERT_TRUE(pumpUntil([] { return !g_window.isMouseButtonPressed(Fw::MouseRightButton); }));
    // g_mouse must follow the release as well, not just the window.
    EXPECT_EQ(run("return g_mouse.isPressed(2)"), "false");
}

TEST_F(LiveWindowLua, CursorPositionIsWarpedInWindowCoordinates)
{
    EXPECT_EQ(run("g_mouse.setCursorPosition(11, 57)"), "nil");
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = -1, y = -1;
    unsigned int mask = 0;
    // The warp was sent on the program's connection and the query goes over the peer's, and the
    // server keeps no order between the two. Syncing here makes sure that the warp is done before
    // the pointer is queried.
    XSync(g_x11Window.getNativeDisplay(), False);
    // x and y come back relative to the window, which is what the script passed in.
    ASSERT_TRUE(XQueryPointer(peer(), window(), &root, &child, &rootX, &rootY, &x, &y, &mask));
    EXPECT_EQ(std::to_string(x) + "," + std::to_string(y), "11,57");
}

TEST_F(LiveWindowLua, NamedCursorsAreStackedFromLua)
{
    // The list is shared by the whole program; emptying it leaves just the names this test causes.
    environment->cursorFiles.clear();
    // Adding a cursor loads its image but does not select it, so the cursor counts as unchanged.
    EXPECT_EQ(run("g_mouse.addCursor('hand', '/cursors/hand.png', {x = 3, y = 4}) return g_mouse.isCursorChanged()"),
              "false");
    EXPECT_EQ(environment->cursorFiles, std::vector<std::string>{"/cursors/hand.png"});
    // Pushing an unknown name raises no error and leaves no entry: the single pop below is enough
    // to return to the normal cursor.
    EXPECT_EQ(run("g_mouse.pushCursor('hand') g_mouse.pushCursor('unknown') return g_mouse.isCursorChanged()"),
              "true");
    EXPECT_EQ(run("g_mouse.popCursor('hand') return g_mouse.isCursorChanged()"), "false");
    // Lets window work posted by the cursor calls run before the next test.
    pump();
}

TEST_F(LiveWindowLua, ClipboardTextRoundTrip)
{
    // Lua's decimal escape 239 is the byte EF, the same one the expected text has. It lies outside
    // ASCII and must come back as that single byte.
    EXPECT_EQ(run("g_window.setClipboardText('na\\239ve text') return g_window.getClipboardText()"),
              "na\xefve text");
}

TEST_F(LiveWindowLua, GraphicsTextsAreTheDriversStrings)
{
    // The driver returns unsigned characters, hence the cast before the text is copied.
    const auto glString = [](GLenum name) { return std::string(reinterpret_cast<const char*>(g_gl.GetString(name))); };
    EXPECT_EQ(run("return g_graphics.getVendor()"), glString(GL_VENDOR));
    EXPECT_EQ(run("return g_graphics.getRenderer()"), glString(GL_RENDERER));
    EXPECT_EQ(run("return g_graphics.getVersion()"), glString(GL_VERSION));
    // The list differs between drivers, so it is enough that it is not empty.
    EXPECT_EQ(run("return #g_graphics.getExtensions() > 0"), "true");
}

TEST_F(LiveWindowLua, ShadersMadeFromLuaWithTheirOptionAndTextures)
{
    // Sources from the painter's own programs, so the test depends on the Lua calls and not on new
    // shader code.
    const auto& solid = PainterShaderSources::defaultPrograms()[1];
    setGlobalString("vertexSource", solid.vertexSource);
    setGlobalString("fragmentSource", solid.fragmentSource);
    writeFile("noise.png", pngOfSize(2));
    // The last argument of createShader asks for the colour matrix; createOutfitShader has no such
    // argument. The texture name has no extension and still finds noise.png.
    EXPECT_EQ(run("g_shaders.createShader('plain', vertexSource, fragmentSource, false) "
                  "g_shaders.createShader('matrix', vertexSource, fragmentSource, true) "
                  "g_shaders.createOutfitShader('outfit', vertexSource, fragmentSource) "
                  "g_shaders.addTexture('plain', '/noise')"),
              "nil");
    // The shaders are looked up after the graphics queue has run, since that is where posted
    // graphics work is done.
    graphicsDispatcher.poll();
    ASSERT_TRUE(g_shaders.getShader("plain") && g_shaders.getShader("matrix") && g_shaders.getShader("outfit"));
    EXPECT_FALSE(g_shaders.getShader("plain")->isUsingColorMatrix());
    EXPECT_TRUE(g_shaders.getShader("matrix")->isUsingColorMatrix());
    // Outfit shaders use the colour matrix without being asked to.
    EXPECT_TRUE(g_shaders.getShader("outfit")->isUsingColorMatrix());
    EXPECT_EQ(g_shaders.getShader("plain")->getMultiTextures().size(), 1u);
    EXPECT_TRUE(g_shaders.getShader("outfit")->getMultiTextures().empty());

    // A shader text without a line break names a file; a missing one fails the call.
    EXPECT_THAT(run("g_shaders.createShader('missing', '/none', fragmentSource, false)"),
                testing::HasSubstr("C++ call failed"));
    // Removes the shaders and then runs the graphics work this may have posted, so the next test
    // starts without them.
    g_shaders.clear();
    graphicsDispatcher.poll();
}

TEST_F(LiveWindowLua, TexturesPreloadedReloadedAndForgottenFromLua)
{
    writeFile("preloaded.png", pngOfSize(2));
    EXPECT_EQ(run("g_textures.preload('/preloaded.png')"), "nil");
    // The file on disk is now 4 by 4, so a 2 by 2 texture can have come only from the cache.
    writeFile("preloaded.png", pngOfSize(4));
    const TexturePtr cached = g_textures.getTexture("/preloaded.png");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->getSize(), Size(2, 2)) << "the picture preload put in the cache";
    EXPECT_EQ(run("g_textures.reload()"), "nil");
    // Reload reads the new file into the same texture object, so pointers held elsewhere see the
    // new picture.
    EXPECT_EQ(cached->getSize(), Size(4, 4));
    EXPECT_EQ(run("g_textures.clearCache()"), "nil");
    // The old texture is still held here, so its address cannot be reused and a different pointer
    // really means a new object.
    EXPECT_NE(g_textures.getTexture("/preloaded.png"), cached);
    g_textures.clearCache();
}

TEST_F(LiveWindowLua, FontsImportedAndChosenFromLua)
{
    writeFile("fonts/bars.png", pngOfSize(128));
    // The texture entry names the picture beside the font file without its extension. At 128
    // pixels wide it has room for 16 glyph columns of 8 pixels.
    writeFile("fonts/bars.vkfont", "Font\n  name: bars\n  texture: bars\n  glyph-size: 8 14\n  height: 12\n");
    EXPECT_EQ(run("return g_fonts.fontExists('bars')"), "false");
    // The font is imported by path without extension but is then known by the name inside the
    // file.
    EXPECT_EQ(run("g_fonts.importFont('/fonts/bars') return g_fonts.fontExists('bars')"), "true");
    EXPECT_EQ(run("g_fonts.setDefaultFont('bars')"), "nil");
    EXPECT_EQ(g_fonts.getDefaultFont()->getName(), "bars");
    // Clearing from the script also leaves no font of this test for the others.
    EXPECT_EQ(run("g_fonts.clearFonts() return g_fonts.fontExists('bars')"), "false");
}
