#include "cliente2e.h"
#include "framework/net/nettest.h"
#include "cuttingxproxy.h"
#include "privatexserver.h"

#include <lodepng.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Windows that XQueryTree lists may be gone by the time they are read (the
// client's probe windows come and go): while this lives, reads of a vanished
// window fail and return nothing instead of ending the test process.
class VanishedWindowsIgnored
{
public:
    VanishedWindowsIgnored() { s_previous = XSetErrorHandler(&onError); }
    ~VanishedWindowsIgnored() { XSetErrorHandler(s_previous); }
    VanishedWindowsIgnored(const VanishedWindowsIgnored&) = delete;
    VanishedWindowsIgnored& operator=(const VanishedWindowsIgnored&) = delete;

private:
    static int onError(Display* display, XErrorEvent* error)
    {
        if(error->error_code == BadWindow)
            return 0;
        return s_previous ? s_previous(display, error) : 0;
    }
    static inline XErrorHandler s_previous = nullptr;
};

// The process's own window, as it names itself: another client of the same
// class may share the display.
bool ownsWindow(Display* display, Window window, pid_t pid)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    const bool read = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                                         &type, &format, &items, &after, &value) == Success;
    const bool owned = read && value && format == 32 && items == 1 && *reinterpret_cast<const long*>(value) == pid;
    if(value)
        XFree(value);
    return owned;
}

// A key press and release per key (X key symbol names: "a", "Left"), sent to
// the process's top-level window of that class as another X client would.
bool sendKeysToWindowOf(pid_t pid, const std::string& windowClass, const std::vector<std::string>& keys)
{
    Display* display = XOpenDisplay(nullptr);
    if(!display)
        return false;
    Window found = 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const VanishedWindowsIgnored vanished;
    if(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for(unsigned int i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if(XGetClassHint(display, children[i], &hint)) {
                if(hint.res_class && windowClass == hint.res_class && ownsWindow(display, children[i], pid))
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
    }
    for(const std::string& key : keys) {
        for(const bool press : {true, false}) {
            XEvent event{};
            event.xkey.type = press ? KeyPress : KeyRelease;
            event.xkey.display = display;
            event.xkey.window = found;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.same_screen = True;
            event.xkey.keycode = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
            XSendEvent(display, found, False, press ? KeyPressMask : KeyReleaseMask, &event);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return found != 0;
}

// Where the first frame graph puts its title and the top of its frame: clear
// screen above the example window unless graphs are drawn.
const ShotRect firstGraphTitle{60, 30, 200, 18};

int litPixels(const std::vector<unsigned char>& rgba, unsigned width, const ShotRect& rect)
{
    int lit = 0;
    for(int y = rect.y; y < rect.y + rect.height; ++y)
        for(int x = rect.x; x < rect.x + rect.width; ++x) {
            const size_t at = (size_t(y) * width + size_t(x)) * 4;
            lit += (rgba[at] | rgba[at + 1] | rgba[at + 2]) != 0;
        }
    return lit;
}

// The top-level window with that title, waited for up to ten seconds (0 when none came).
Window waitForWindowTitled(Display* display, const std::string& title)
{
    const VanishedWindowsIgnored vanished;
    for(int i = 0; i < 1000; ++i) {
        Window root = 0, parent = 0, found = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for(unsigned int k = 0; k < count && !found; ++k) {
                char* name = nullptr;
                XWindowAttributes attributes{};
                if(XFetchName(display, children[k], &name) && name) {
                    if(title == name && XGetWindowAttributes(display, children[k], &attributes) &&
                       attributes.map_state == IsViewable)
                        found = children[k];
                    XFree(name);
                }
            }
            XFree(children);
        }
        if(found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Waits up to ten seconds for the server to destroy a window whose client
// has ended, so that a search for the next one cannot find it.
bool waitUntilGone(Display* display, Window window)
{
    const VanishedWindowsIgnored vanished;
    for(int i = 0; i < 1000; ++i) {
        XWindowAttributes attributes{};
        if(!XGetWindowAttributes(display, window, &attributes))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lua that, once the window draws more than aboveFps frames a second, saves
// a screenshot to path and exits when the file is written whole.
std::string screenshotThenExit(const std::string& path, int aboveFps)
{
    return R"(
local function exitWhenSaved()
  if g_resources.fileExists(")" + path + R"(") and g_resources.readFileContents(")" + path + R"("):sub(-8, -5) == "IEND" then
    g_app.exit()
  else
    g_dispatcher.scheduleEvent("test.lua", exitWhenSaved, 20)
  end
end
local function shootWhenDrawn()
  if g_app.getFps() > )" + std::to_string(aboveFps) + R"( then
    g_app.doScreenshot(")" + path + R"(")
    exitWhenSaved()
  else
    g_dispatcher.scheduleEvent("test.lua", shootWhenDrawn, 20)
  end
end
)";
}

} // namespace

TEST_F(ClientE2E, TestModeRunsTestScriptThatScreenshotsAndExits)
{
    useExampleData();
    ClientProcess client = start({"--test"});
    ASSERT_EQ(client.wait(), 0) << client.output();

    const std::string log = logFile();
    EXPECT_NE(log.find("Startup options:  --test"), std::string::npos) << log;
    EXPECT_NE(log.find("test.lua: screenshot of 600x480 saved"), std::string::npos) << log;

    const fs::path config = findWritten("config.vkml");
    ASSERT_FALSE(config.empty());
    EXPECT_NE(testfs::readFile(config).find("starts: 1"), std::string::npos) << testfs::readFile(config);

    const fs::path shot = findWritten("screenshot.png");
    ASSERT_FALSE(shot.empty());
    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0;
    ASSERT_EQ(lodepng::decode(pixels, width, height, shot.string()), 0u);
    ASSERT_EQ(width, 600u);
    ASSERT_EQ(height, 480u);
    auto rgbAt = [&](int x, int y) {
        const size_t at = (size_t(y) * width + size_t(x)) * 4;
        return (pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2];
    };

    // The text edit's colour fills its rectangle inside the border; below the
    // greeting and the session's message the window holds nothing but its
    // background (no boxes that explain nothing); the frame around the example
    // window is the cleared screen.
    const ShotRect edit = loggedRect(log, "nameEdit");
    ASSERT_GT(edit.width, 2) << log;
    ASSERT_LE(edit.x + edit.width, int(width));
    ASSERT_LE(edit.y + edit.height, int(height));
    for(const auto& [x, y] : {std::pair{edit.x + 1, edit.y + edit.height - 2}, {edit.x + edit.width - 2, edit.y + 1}})
        EXPECT_EQ(rgbAt(x, y), 0xf4f4f4) << "nameEdit at " << x << "," << y;
    const ShotRect window = loggedRect(log, "exampleWindow");
    const ShotRect greeting = loggedRect(log, "greeting");
    ASSERT_GT(window.height, 0) << log;
    ASSERT_LE(window.y + window.height, int(height));
    const int background = rgbAt(window.x + 2, window.y + window.height - 2);
    int other = 0;
    // From below the message's and a button's room to the bottom border.
    for(int y = greeting.y + greeting.height + 12 + 64 + 6 + 28 + 4; y < window.y + window.height - 1; ++y)
        for(int x = window.x + 1; x < window.x + window.width - 1; ++x)
            other += rgbAt(x, y) != background;
    EXPECT_EQ(other, 0) << "pixels besides the background in the lower part of the start window";
    EXPECT_EQ(rgbAt(2, 2), 0);
    EXPECT_EQ(rgbAt(597, 477), 0);
    EXPECT_EQ(litPixels(pixels, width, firstGraphTitle), 0) << "frame graphs drawn while debugRender is off";
}

// The game's script API is there when the scripts start.
TEST_F(ClientE2E, TestScriptFindsTheGameTablesAndClasses)
{
    useExampleData();
    testfs::writeFile(m_data / "test.lua", R"(
local missing = {}
for _, name in ipairs({"g_things", "g_houses", "g_towns", "g_sprites", "g_map", "g_creatures", "g_game",
                             "g_healthBars", "g_minimapManager"}) do
  if type(_G[name]) ~= "table" then missing[#missing + 1] = name end
end
for _, name in ipairs({"getOutfitColor", "getAngleFromPos", "getDirectionFromPos"}) do
  if type(_G[name]) ~= "function" then missing[#missing + 1] = name end
end
local bases = { ProtocolGame = "Protocol", Container = "LuaObject", Thing = "LuaObject", House = "LuaObject",
  Spawn = "LuaObject", Town = "LuaObject", CreatureType = "LuaObject", Creature = "Thing", ItemType = "LuaObject",
  ThingType = "LuaObject", Item = "Thing", Effect = "Thing", Missile = "Thing", StaticText = "Thing",
  AnimatedText = "Thing", Player = "Creature", Npc = "Creature", Monster = "Creature", LocalPlayer = "Player",
  Tile = "LuaObject", UIItem = "UIWidget", UISprite = "UIWidget", UICreature = "UIWidget", UIMap = "UIWidget",
  UIMinimap = "UIWidget", UIProgressRect = "UIWidget", UIGraph = "UIWidget", UIMapAnchorLayout = "UIAnchorLayout" }
for name, base in pairs(bases) do
  local mt = type(_G[name]) == "table" and getmetatable(_G[name])
  if not mt or mt.__index ~= _G[base] then missing[#missing + 1] = name end
end
table.sort(missing)
g_logger.info("test.lua: game api " .. (#missing == 0 and "complete" or "lacks " .. table.concat(missing, ",")))
g_app.exit()
)");
    ClientProcess client = start({"--test"});
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(logFile().find("test.lua: game api complete"), std::string::npos) << logFile();
}

TEST_F(ClientE2E, DebugRenderDrawsTheFrameGraphs)
{
    useExampleData();
    testfs::writeFile(m_data / "test.lua", "g_extras.set(\"debugRender\", true)\n" + screenshotThenExit("/graphs.png", 2) +
                                              "shootWhenDrawn()\n");
    ClientProcess client = start({"--test"});
    ASSERT_EQ(client.wait(), 0) << client.output();
    const fs::path shot = findWritten("graphs.png");
    ASSERT_FALSE(shot.empty());
    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0;
    ASSERT_EQ(lodepng::decode(pixels, width, height, shot.string()), 0u);
    // The first graph's title and frame line, above the example window.
    EXPECT_GT(litPixels(pixels, width, firstGraphTitle), 100);
}

TEST_F(ClientE2E, KeysTypedIntoTheWindowReachTheFocusedTextEdit)
{
    useExampleData();
    testfs::writeFile(m_data / "test.lua", R"(
local edit = ExampleUI.getWindow():recursiveGetChildById("nameEdit")
local function waitForText()
  if edit:getText() == "hi" then
    g_logger.info("test.lua: typed " .. edit:getText())
    g_app.exit()
  else
    g_dispatcher.scheduleEvent("test.lua", waitForText, 20)
  end
end
local function typeWhenDrawn()
  if g_app.getFps() > 0 then
    g_logger.info("test.lua: type into " .. g_app.getCompactName())
    waitForText()
  else
    g_dispatcher.scheduleEvent("test.lua", typeWhenDrawn, 20)
  end
end
typeWhenDrawn()
)");
    ClientProcess client = start({"--test"});
    ASSERT_TRUE(client.waitForOutput("test.lua: type into ")) << client.output();
    const std::string output = client.output();
    const size_t at = output.find("test.lua: type into ") + 20;
    const std::string windowClass = output.substr(at, output.find('\n', at) - at);
    EXPECT_TRUE(sendKeysToWindowOf(client.pid(), windowClass, {"h", "i"})) << windowClass;
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(client.output().find("test.lua: typed hi"), std::string::npos) << client.output();
}

// The game screen's chat line: while it holds text the arrow keys are its
// own, with an empty line they walk; it takes no more than one talk message
// carries (255 characters) and says when it is full; Enter in a recording
// sends nothing and says that a recording does not listen.
TEST_F(ClientE2E, ChatLineKeepsItsArrowKeysAndTheTalkLength)
{
    useExampleData();
    const fs::path scripts = VK_E2E_SCRIPTS;
    testfs::writeFile(m_data / "test.lua", testfs::readFile(scripts / "common.lua") + testfs::readFile(scripts / "chatline.lua"));
    ClientProcess client = start({"--test"});
    const std::string typeInto = "test.lua: type into ";
    ASSERT_TRUE(client.waitForOutput(typeInto)) << client.output();
    const std::string output = client.output();
    const size_t at = output.find(typeInto) + typeInto.size();
    const std::string windowClass = output.substr(at, output.find('\n', at) - at);

    EXPECT_TRUE(sendKeysToWindowOf(client.pid(), windowClass, {"a", "b", "c", "Left", "x"}));
    ASSERT_TRUE(client.waitForOutput("test.lua: line emptied")) << client.output();
    EXPECT_TRUE(sendKeysToWindowOf(client.pid(), windowClass, {"Left"}));
    ASSERT_TRUE(client.waitForOutput("test.lua: fill the line")) << client.output();
    EXPECT_TRUE(sendKeysToWindowOf(client.pid(), windowClass, std::vector<std::string>(300, "w")));
    ASSERT_TRUE(client.waitForOutput("test.lua: press enter")) << client.output();
    EXPECT_TRUE(sendKeysToWindowOf(client.pid(), windowClass, {"Return"}));
    ASSERT_EQ(client.wait(), 0) << client.output();

    const std::string log = client.output();
    EXPECT_NE(log.find("test.lua: line abxc after 0 walks"), std::string::npos) << log;
    EXPECT_NE(log.find("test.lua: empty line walked 3"), std::string::npos) << log;
    EXPECT_NE(log.find("test.lua: full line note: The line is full: 255 characters\n"), std::string::npos) << log;
    EXPECT_NE(log.find("test.lua: after enter 0 talks, note: A recording does not listen."), std::string::npos) << log;
    EXPECT_EQ(log.find("message too large"), std::string::npos) << log;
}

// 'U' and 'V' of both fonts, drawn large enough to count: a V narrows row
// by row where a U keeps its sides, so they differ in most of their rows.
TEST_F(ClientE2E, UAndVDifferInMostRowsOfBothFonts)
{
    useExampleData();
    testfs::writeFile(m_data / "test.lua", R"(
local fonts = {"example-font", "verdana-11px-rounded"}
for i, font in ipairs(fonts) do
  for j, letter in ipairs({"U", "V"}) do
    local label = g_ui.createWidget("Label", g_ui.getRootWidget())
    label:setFont(font)
    label:setColor("#ffffff")
    label:setText(letter)
    label:setRect({x = 20 + 40 * j, y = 20 + 40 * i, width = 30, height = 30})
  end
end
)" + screenshotThenExit("/letters.png", 0) + R"(
g_dispatcher.scheduleEvent("test.lua", shootWhenDrawn, 100)
)");
    ClientProcess client = start({"--test"});
    ASSERT_EQ(client.wait(), 0) << client.output();
    const fs::path file = findWritten("letters.png");
    ASSERT_FALSE(file.empty()) << client.output();
    const Screenshot shot = readScreenshot(file);
    ASSERT_GT(shot.width, 100u);
    // The lit pixels of each row of the letter's 30 by 30 box.
    const auto rows = [&](int x, int y) {
        std::vector<std::string> lit;
        for(int row = 0; row < 30; ++row) {
            std::string line;
            for(int column = 0; column < 30; ++column)
                line += (shot.rgbAt(x + column, y + row) & 0xff) > 0x80 ? '#' : '.';
            if(line.find('#') != std::string::npos)
                lit.push_back(line);
        }
        return lit;
    };
    for(int font = 1; font <= 2; ++font) {
        SCOPED_TRACE(font == 1 ? "example-font" : "verdana-11px-rounded");
        const auto u = rows(60, 20 + 40 * font), v = rows(100, 20 + 40 * font);
        ASSERT_FALSE(u.empty());
        ASSERT_EQ(u.size(), v.size()) << testing::PrintToString(u) << testing::PrintToString(v);
        size_t differing = 0;
        for(size_t row = 0; row < u.size(); ++row)
            differing += u[row] != v[row];
        EXPECT_GE(differing * 2, u.size()) << testing::PrintToString(u) << testing::PrintToString(v);
    }
}

// Each program names itself in its window title and its log.
TEST_F(ClientE2E, WindowTitleAndLogNameTheProgram)
{
    useExampleData();
    testfs::writeFile(m_data / "test.lua", "g_dispatcher.scheduleEvent('test.lua', g_app.exit, 3000)\n");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ClientProcess client = start({"--test"});
    EXPECT_NE(waitForWindowTitled(display, VK_CLIENT_NAME " example"), 0u) << client.output();
    XCloseDisplay(display);
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(logFile().find("Velda example data on the " VK_CLIENT_NAME " client"), std::string::npos) << logFile();
    // The GL version line names OpenGL once.
    EXPECT_NE(logFile().find("\nOpenGL "), std::string::npos) << logFile();
    EXPECT_EQ(logFile().find("OpenGL OpenGL"), std::string::npos) << logFile();
}

// A settings file that does not parse: the log names it where it lies, and it
// is kept aside while the client runs.
TEST_F(ClientE2E, DamagedSettingsAreNamedByTheirPathAndKeptAtOnce)
{
    useExampleData();
    const fs::path settings = m_xdg / "veldaexample" / "config.vkml";
    fs::create_directories(settings.parent_path());
    testfs::writeFile(settings, "starts: 1\n\tbroken\n");
    ClientProcess client = start({});
    ASSERT_TRUE(client.waitForOutput("Greeter: the client runs")) << client.output();
    EXPECT_EQ(testfs::readFile(settings.string() + ".bad"), "starts: 1\n\tbroken\n");
    client.signal(SIGTERM);
    ASSERT_EQ(client.wait(), 0) << client.output();
    const std::string output = client.output();
    EXPECT_NE(output.find("Unable to parse configuration file '" + settings.string() + "'"), std::string::npos) << output;
    EXPECT_NE(output.find("kept as '" + settings.string() + ".bad'"), std::string::npos) << output;
}

TEST_F(ClientE2E, EncryptToolRunsWithoutWindow)
{
    testfs::writeFile(m_data / "init.lua", "print('hello')\n");
    fs::create_directories(m_data / "modules");
    testfs::writeFile(m_data / "modules" / "a.lua", "print('a')\n");
    ClientProcess client = ClientProcess(VK_CLIENT_PROGRAM, m_data, {"--encrypt", "android"},
                                         {{"DISPLAY", ""}, {"XDG_DATA_HOME", m_xdg.string()}});
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(client.output().find("Encryption complete\n"), std::string::npos) << client.output();
    EXPECT_NE(testfs::readFile(m_data / "init.lua"), "print('hello')\n");
    EXPECT_NE(testfs::readFile(m_data / "modules" / "a.lua"), "print('a')\n");
}

// In test mode the script's error message is already fatal.
TEST_F(ClientE2E, FailingScriptsAreFatal)
{
    const struct
    {
        std::string init, test, expected;
    } cases[] = {
        {"error('broken start')\n", "", "/init.lua:1: broken start"},
        {"g_logger.info('fine')\n", "error('broken test')\n", "/test.lua:1: broken test"},
    };
    for(const auto& c : cases) {
        testfs::writeFile(m_data / "init.lua", c.init);
        testfs::writeFile(m_data / "test.lua", c.test);
        ClientProcess client = start({"--test"});
        EXPECT_EQ(client.wait(), 255) << client.output();
        EXPECT_NE(client.output().find(c.expected), std::string::npos) << client.output();
        EXPECT_EQ(client.output().find("screenshot"), std::string::npos);
    }
}

// Outside test mode a fatal error shows its window; a service manager's
// signal or closing the window ends the program with the fatal status.
TEST_F(ClientE2E, FatalErrorWindowEndsOnSignalsAndClosing)
{
    testfs::writeFile(m_data / "init.lua", "this is not lua\n");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    for(const char* how : {"SIGTERM", "SIGINT", "close"}) {
        SCOPED_TRACE(how);
        ClientProcess client = start({});
        const Window window = waitForWindowTitled(display, "FATAL ERROR");
        ASSERT_NE(window, 0u) << client.output();
        if(std::string(how) == "close") {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            XSendEvent(display, window, False, NoEventMask, &event);
            XSync(display, False);
        } else {
            client.signal(std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
        }
        EXPECT_EQ(client.wait(std::chrono::seconds(10)), 255) << client.output();
        EXPECT_NE(client.output().find("Unable to run script init.lua!"), std::string::npos) << client.output();
        EXPECT_TRUE(waitUntilGone(display, window));
    }
    XCloseDisplay(display);
}

TEST_F(ClientE2E, RunWithoutDataLeavesNoLogInTheFolder)
{
    ClientProcess client(VK_CLIENT_PROGRAM, m_data, {}, {{"DISPLAY", ""}, {"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
    EXPECT_EQ(client.wait(), 255) << client.output();
    EXPECT_EQ(logFile(), "");
    const fs::path log = findWritten("quillonqx.log");
    ASSERT_FALSE(log.empty()) << client.output();
    EXPECT_NE(testfs::readFile(log).find("FATAL ERROR"), std::string::npos);
}

// Started in a folder without data, the fatal box names the folders it
// looked in and what to do, and has a Close button that ends the program.
TEST_F(ClientE2E, NoDataFolderSaysWhereItLookedAndCloses)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ClientProcess client = start({});
    const Window window = waitForWindowTitled(display, "FATAL ERROR");
    ASSERT_NE(window, 0u) << client.output();
    const std::string output = client.output();
    EXPECT_NE(output.find("Unable to find working directory (or data.zip)\nNo init.lua or data.zip in:\n    " + m_data.string()),
              std::string::npos) << output;
    EXPECT_NE(output.find("Start the client in a folder that holds the game's data"), std::string::npos) << output;
    EXPECT_NE(output.find("scripts/run"), std::string::npos) << output;

    // The button's frame: a dark row across its bottom, right of the text's margin.
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    int darkRows = 0, buttonX = 0, buttonY = 0;
    for(int i = 0; i < 200 && darkRows == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        for(int y = attributes.height - 1; y > attributes.height - 40 && y > 0; --y) {
            int dark = 0;
            for(int x = attributes.width - 100; x < attributes.width; ++x)
                dark += x >= 0 && (XGetPixel(image, x, y) & 0xffffff) == 0;
            if(dark >= 60) {
                ++darkRows;
                buttonX = attributes.width - 50;
                buttonY = y - 5;
            }
        }
        XDestroyImage(image);
    }
    EXPECT_GT(darkRows, 0) << "no Close button drawn";
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.window = window;
    event.xbutton.x = buttonX;
    event.xbutton.y = buttonY;
    event.xbutton.button = Button1;
    XSendEvent(display, window, False, ButtonPressMask, &event);
    XSync(display, False);
    EXPECT_EQ(client.wait(std::chrono::seconds(10)), 255) << client.output();
    EXPECT_TRUE(waitUntilGone(display, window));
    XCloseDisplay(display);
}

// Unset or naming no X server, DISPLAY gets one line that says what to do.
TEST_F(ClientE2E, WithoutADisplayOneLineSaysWhatToDo)
{
    useExampleData();
    for(const auto& [display, tried] : {std::pair<std::string, std::string>{"", "DISPLAY is not set"}, {":7391", "display ':7391'"}}) {
        SCOPED_TRACE(display);
        ClientProcess client(VK_CLIENT_PROGRAM, m_data, {}, {{"DISPLAY", display}, {"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
        EXPECT_EQ(client.wait(), 255) << client.output();
        const std::string output = client.output();
        const size_t line = output.find("Unable to create window: ");
        ASSERT_NE(line, std::string::npos) << output;
        EXPECT_EQ(output.find("Unable to create window", line + 1), std::string::npos) << output;
        const std::string text = output.substr(line, output.find('\n', line) - line);
        EXPECT_NE(text.find(tried), std::string::npos) << text;
        EXPECT_NE(text.find("DISPLAY must name a running X server"), std::string::npos) << text;
        EXPECT_NE(text.find("Xvfb"), std::string::npos) << text;
    }
}

TEST_F(ClientE2E, BrokenDataZipFallsBackToArchiveInProgram)
{
    // No init.lua in the folders: the data comes from "data.zip", whose script
    // fails; the copy of the program carries a working one.
    testfs::writeFile(m_data / "data.zip",
                      testfs::makeZip({{"init.lua", "error('old data')\n"}, {"pad.bin", testfs::noise(1500)}}));
    const fs::path program = m_temp.file("bin/client");
    fs::create_directories(program.parent_path());
    // Without its debug sections the program stays within the size the
    // resource manager reads back from itself, sanitized builds included.
    const std::string stripped = m_temp.file("stripped");
    if(std::system(("strip --strip-debug -o '" + stripped + "' '" VK_CLIENT_PROGRAM "'").c_str()) != 0)
        fs::copy_file(VK_CLIENT_PROGRAM, stripped);
    testfs::writeFile(program, testfs::readFile(stripped) +
                                   testfs::makeZip({{"init.lua", "g_logger.info('from the program file') g_app.exit()\n"},
                                                    {"pad.bin", testfs::noise(1500)}}));
    fs::permissions(program, fs::perms::owner_all);

    ClientProcess client = start({}, program);
    ASSERT_EQ(client.wait(), 0) << client.output();
    const std::string output = client.output();
    EXPECT_NE(output.find("Unable to run script init.lua! Trying to run version from memory."), std::string::npos)
        << output;
    EXPECT_NE(output.find("from the program file"), std::string::npos) << output;
}

// A service manager's SIGTERM and a closed terminal's SIGHUP quit as Quit
// does: the settings are saved and the log gets the lines of the modules' ending.
TEST_F(ClientE2E, SigtermClosesCleanly)
{
    useExampleData();
    const fs::path greeter = m_data / "modules" / "example_greeter" / "greeter.lua";
    testfs::writeFile(greeter, testfs::readFile(greeter) + "\nlocal terminate = Greeter.terminate\n"
                                                             "function Greeter.terminate() g_logger.info('Greeter: the client ends') terminate() end\n");
    for(const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove_all(m_xdg);
        ClientProcess client = start({});
        ASSERT_TRUE(client.waitForOutput("Greeter: the client runs")) << client.output();
        client.signal(signal);
        ASSERT_EQ(client.wait(), 0) << client.output();
        EXPECT_FALSE(findWritten("config.vkml").empty());
        const std::string log = logFile();
        EXPECT_NE(log.find("Greeter: the client ends", log.rfind("Greeter: the client runs")), std::string::npos) << log;
    }
}

// A log callback that raises on every call is reported once and dropped: the
// client still quits.
TEST_F(ClientE2E, AFailingLogCallbackIsReportedOnceAndTheClientQuits)
{
    testfs::writeFile(m_data / "init.lua", R"(
g_logger.setOnLog(function() error('broken callback') end)
g_app.onRun = function()
  g_logger.info("running")
  g_dispatcher.scheduleEvent("later", function() g_logger.info("quitting") g_app.exit() end, 200)
end
)");
    ClientProcess client = start({});
    ASSERT_EQ(client.wait(), 0) << client.output().substr(0, 4000);
    const std::string output = client.output();
    size_t reports = 0;
    for(size_t at = output.find("lua function callback failed: "); at != std::string::npos; at = output.find("lua function callback failed: ", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << output.substr(0, 4000);
    EXPECT_NE(output.find("quitting"), std::string::npos) << output.substr(0, 4000);
}

// Standard output sent to a file gets a flood of one line as the log file does: once, then its count.
TEST_F(ClientE2E, StandardOutputToAFileCollapsesRepeats)
{
    testfs::writeFile(m_data / "init.lua", "for i = 1, 1000 do g_logger.warning('flooding') end g_logger.info('after') g_app.exit()\n");
    ClientProcess client = start({});
    ASSERT_EQ(client.wait(), 0) << client.output().substr(0, 4000);
    const std::string collapsed = "WARNING: flooding\n(the line above was repeated 999 more times)\nafter\n";
    EXPECT_NE(client.output().find(collapsed), std::string::npos) << client.output().substr(0, 4000);
    EXPECT_NE(logFile().find(collapsed), std::string::npos);
}

// The X server going away ends the client as a quit does, with a failing
// status; an exit signal at the same moment changes nothing.
TEST_F(ClientE2E, LosingTheDisplayEndsTheClientAsAQuitDoes)
{
    useExampleData();
    for(const int signal : {0, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove_all(m_xdg);
        PrivateXServer server;
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        ClientProcess client(VK_CLIENT_PROGRAM, m_data, {},
                             {{"DISPLAY", server.name()}, {"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
        ASSERT_TRUE(client.waitForOutput("Greeter: the client runs")) << client.output();
        server.stop();
        if(signal)
            client.signal(signal);
        ASSERT_EQ(client.wait(), 1) << client.output();

        const std::string output = client.output();
        const std::string line = "WARNING: Lost the connection to the X display '" + server.name() + "': the client closes\n";
        const size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_EQ(output.find("X display", at + line.size()), std::string::npos) << output;
        EXPECT_EQ(output.find("X connection to"), std::string::npos) << output;
        EXPECT_NE(logFile().find(line), std::string::npos);
        EXPECT_FALSE(findWritten("config.vkml").empty());
        EXPECT_FALSE(fs::exists(m_data / "crashreport.log")) << testfs::readFile(m_data / "crashreport.log");
    }
}

// The X server going at each step of the start that talks to it (the first
// connection made, the GL driver's start, the window's atoms and properties)
// ends the start as a failed window creation: no signal, no crash report.
TEST_F(ClientE2E, LosingTheDisplayWhileTheWindowIsMadeEndsTheStart)
{
    useExampleData();
    struct Step
    {
        const char* request;
        int occurrence;
    };
    std::vector<Step> steps{{"BIG-REQUESTS", 1}, {"WM_DELETE_WINDOW", 1}, {"_NET_WM_PID", 1}};
    if(std::string(VK_CLIENT_PROGRAM).ends_with("quillon_dx")) {
        // EGL's last query as it starts: in the driver probe, then on the window's connection.
        steps.insert(steps.end(), {{"DRI2", 1}, {"DRI2", 2}});
    } else {
        // The reply GLX reads unchecked as it starts, and the context's creation.
        steps.insert(steps.end(), {{"MIT-SHM", 1}, {"GL_ARB_depth_texture", 1}});
    }
    for(const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.occurrence));
        SCOPED_TRACE(step.request);
        fs::remove_all(m_xdg);
        PrivateXServer server;
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        CuttingXProxy proxy(server.name(), step.request, step.occurrence);
        ASSERT_FALSE(proxy.name().empty());
        ClientProcess client(VK_CLIENT_PROGRAM, m_data, {},
                             {{"DISPLAY", proxy.name()}, {"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
        const int status = client.wait();
        const std::string output = client.output();
        EXPECT_TRUE(proxy.hasCut()) << output;
        EXPECT_EQ(status, 255) << output;
        EXPECT_NE(output.find("Unable to create window"), std::string::npos) << output;
        EXPECT_EQ(output.find("X connection to"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(m_data / "crashreport.log")) << testfs::readFile(m_data / "crashreport.log");
    }
}

TEST_F(ClientE2E, OnCloseReturningTrueCancelsClosing)
{
    testfs::writeFile(m_data / "init.lua", R"(
g_app.onRun = function() g_logger.info("running") end
g_app.onClose = function()
  g_logger.info("close cancelled")
  g_dispatcher.scheduleEvent("later", function() g_logger.info("exiting later") g_app.exit() end, 200)
  return true
end
)");
    ClientProcess client = start({});
    ASSERT_TRUE(client.waitForOutput("running")) << client.output();
    client.signal(SIGTERM);
    ASSERT_EQ(client.wait(), 0) << client.output();
    const std::string output = client.output();
    const size_t cancelled = output.find("close cancelled");
    ASSERT_NE(cancelled, std::string::npos) << output;
    EXPECT_NE(output.find("exiting later", cancelled), std::string::npos) << output;
}

// The proxy thread runs from start-up to shutdown; a proxy still trying to
// reach its relay ends with it.
TEST_F(ClientE2E, ProxiesEndWithTheApplication)
{
    const ReservedLoopbackPort refusing;
    testfs::writeFile(m_data / "init.lua", "g_proxy.addProxy('127.0.0.1', " + std::to_string(refusing.port()) + R"(, 0)
g_app.onRun = function()
  g_dispatcher.scheduleEvent("later", function()
    g_logger.info("proxies: " .. #g_proxy.getProxiesDebugInfo())
    g_app.exit()
  end, 300)
end
)");
    ClientProcess client = start({});
    ASSERT_EQ(client.wait(), 0) << client.output();
    EXPECT_NE(client.output().find("proxies: "), std::string::npos) << client.output();
}
