/*
 * Checks from Lua the bindings of the window, graphics and application singletons. A table of
 * names is compared with what the Lua state holds, then single functions are run through short
 * snippets whose result or error comes back from run() as text. Several checks read the same
 * global object from C++ afterwards, which shows that a Lua call reached the real singleton and
 * not a copy. Those singletons outlive a single test, so the frame limit is put back once it has
 * been changed.
 */
#include "luatest.h"
#include "support/luaapicheck.h"

#include <framework/core/adaptiverenderer.h>
#include <framework/core/app/graphicalapplication.h>

#include <gmock/gmock.h>

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Every name of the graphics and window singletons, and the whole of g_app.
const char* const expectedWindowApi = R"(
return {
  singletons = {
    g_adaptiveRenderer = { "getLevel", "setLevel", "getDebugInfo" },
    g_window = { "move", "resize", "show", "hide", "poll", "maximize", "minimize", "restoreMouseCursor", "showMouse",
                 "hideMouse", "setTitle", "setMouseCursor", "setMinimumSize", "setFullscreen", "setVerticalSync",
                 "setIcon", "setClipboardText", "getDisplaySize", "getClipboardText", "getPlatformType",
                 "getDisplayWidth", "getDisplayHeight", "getUnmaximizedSize", "getSize", "getWidth", "getHeight",
                 "getUnmaximizedPos", "getPosition", "getX", "getY", "getMousePosition", "getKeyboardModifiers",
                 "isKeyPressed", "isMouseButtonPressed", "isVisible", "isFullscreen", "isMaximized", "hasFocus",
                 "showTextEditor", "flash", "releaseAllKeysExcept" },
    g_mouse = { "loadCursors", "addCursor", "pushCursor", "popCursor", "isCursorChanged", "isPressed",
                "setCursorPosition" },
    g_graphics = { "getVendor", "getRenderer", "getVersion", "getExtensions" },
    g_textures = { "preload", "clearCache", "reload" },
    g_shaders = { "createShader", "createOutfitShader", "addTexture" },
    g_fonts = { "clearFonts", "importFont", "fontExists", "setDefaultFont" },
    g_particles = { "importParticle" },
    g_app = { "setName", "setCompactName", "setVersion", "isRunning", "isStopping", "getName", "getCompactName",
              "getVersion", "getBuildCompiler", "getBuildDate", "getBuildRevision", "getBuildCommit", "getBuildType",
              "getBuildArch", "getAuthor", "getOs", "getStartupOptions", "exit", "quick_exit", "isMobile", "restart",
              "setMaxFps", "getMaxFps", "getFps", "getGraphicsFps", "getProcessingFps", "isOnInputEvent",
              "doScreenshot", "scaleDown", "scaleUp", "scale", "setSmooth", "doMapScreenshot" },
  },
}
)";

} // namespace

TEST_F(LuaTest, GraphicsAndWindowApiNames)
{
    // The table text begins with return, which Lua accepts only at the end of a block, so it is
    // wrapped in a function that is called at once and its result becomes the local expected. An
    // empty answer means that no difference was found; otherwise the text goes into the failure
    // message.
    EXPECT_EQ(run("local expected = (function() " + std::string(expectedWindowApi) + " end)()\n" +
                  luaApiCheckCall("expected")),
              "");
}

TEST_F(LuaTest, InertFunctionsTakeAnyArgumentsAndReturnNothing)
{
    // select('#', ...) counts results, so 0 tells a function that returns nothing from one that
    // returns nil, which would count as 1. The colon form adds the g_window table as an extra
    // first argument.
    for(const char* call : {"g_window.poll()", "g_window.poll(1, {}, 'x', nil, 5)", "g_window:poll()",
                            "g_particles.importParticle('x.vkps')", "g_particles.importParticle()",
                            "g_particles.importParticle({})", "g_particles.importParticle('a', 'b', {})",
                            "g_window.showTextEditor('a', 'b', 'c', 0)"})
        EXPECT_EQ(run(std::string("return select('#', ") + call + ")"), "0") << call;
}

TEST_F(LuaTest, AdaptiveRendererForcedLevelThroughLua)
{
    // The debug text ends with a bar and the forced level, so comparing the suffix is enough to
    // read back what setLevel stored.
    EXPECT_THAT(run("g_adaptiveRenderer.setLevel(3) return g_adaptiveRenderer.getDebugInfo()"), EndsWith("|3"));
    EXPECT_THAT(g_adaptiveRenderer.getDebugInfo(), EndsWith("|3"));
    EXPECT_THAT(run("g_adaptiveRenderer.setLevel(2.9) return g_adaptiveRenderer.getDebugInfo()"), EndsWith("|2"))
        << "numbers are truncated";
    // The level is still 2 from the call before. The failed conversion of the table has to stop
    // the call before setLevel runs, or the suffix below would change.
    EXPECT_THAT(run("g_adaptiveRenderer.setLevel({})"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    EXPECT_THAT(g_adaptiveRenderer.getDebugInfo(), EndsWith("|2")) << "a refused argument calls nothing";
    // A negative level is stored as it is, and getLevel still yields a number. This is also the
    // value the global renderer keeps when the test ends.
    EXPECT_EQ(run("g_adaptiveRenderer.setLevel(-1) return type(g_adaptiveRenderer.getLevel())"), "number");
    EXPECT_THAT(g_adaptiveRenderer.getDebugInfo(), EndsWith("|-1"));
}

TEST_F(LuaTest, WindowStateReadsWithoutADisplay)
{
    // Shapes of the results, and button numbers beyond the window's flags.
    EXPECT_EQ(run("local s = g_window.getSize() return s.width == g_window.getWidth() and "
                  "s.height == g_window.getHeight()"),
              "true");
    EXPECT_EQ(run("local p = g_window.getPosition() return p.x == g_window.getX() and p.y == g_window.getY()"),
              "true");
    // Each button adds one entry made of two answers, g_window first and g_mouse second, so six
    // buttons give six times falsefalse. tostring is needed because Lua cannot concatenate
    // booleans.
    EXPECT_EQ(run("local out = {} for _, b in ipairs({-1, 0, 1, 8, 9, 1e6}) do "
                  "out[#out + 1] = tostring(g_window.isMouseButtonPressed(b)) .. tostring(g_mouse.isPressed(b)) end "
                  "return table.concat(out, ' ')"),
              "falsefalse falsefalse falsefalse falsefalse falsefalse falsefalse");
    EXPECT_EQ(run("return g_window.isKeyPressed(65)"), "false");
    EXPECT_EQ(run("return g_window.isVisible()"), "false");
    EXPECT_EQ(run("return g_mouse.isCursorChanged()"), "false");
}

TEST_F(LuaTest, GraphicalApplicationRowsThroughLua)
{
    // The limit belongs to the global application object, so it is saved here and restored after
    // the last change; otherwise -5 would stay in force for later tests in this process.
    const int maxFps = g_app.getMaxFps();
    EXPECT_EQ(run("g_app.setMaxFps(37) return g_app.getMaxFps()"), "37");
    EXPECT_EQ(g_app.getMaxFps(), 37);
    EXPECT_EQ(run("g_app.setMaxFps(-5) return g_app.getMaxFps()"), "-5") << "not clamped";
    g_app.setMaxFps(maxFps);
    // Both getters are compared inside one snippet, so the check does not depend on what the frame
    // rate happens to be.
    EXPECT_EQ(run("return g_app.getGraphicsFps() == g_app.getFps()"), "true");
    EXPECT_EQ(run("return type(g_app.getProcessingFps())"), "number");
    EXPECT_EQ(run("return g_app.isOnInputEvent()"), "false");
    EXPECT_THAT(run("return g_stats.getWidgetsInfo(5, true)"), StartsWith("Widgets: "));
    EXPECT_THAT(run("return g_stats.getWidgetsInfo(5, false)"), HasSubstr("Active widgets"));
    EXPECT_EQ(run("return type(g_atlas.getStats())"), "string");
}
