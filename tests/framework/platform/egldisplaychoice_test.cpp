/*
 * Checks how command line options select the hardware or software EGL display, and how settling
 * that choice affects the Mesa environment variable. The last test changes the environment of the
 * whole process, so it clears the variable around its cases.
 */
#include <framework/platform/egl/egldisplaychoice.h>

#include <gtest/gtest.h>

#include <cstdlib>

using Choices = std::vector<EglDisplayChoice>;

TEST(EglDisplayChoice, OptionsAnywhereInTheCommandLineForceOneDisplay)
{
    const Choices hardware{EglDisplayChoice::Hardware};
    const Choices software{EglDisplayChoice::Software};
    // Without an option both are candidates, hardware first.
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx"), (Choices{EglDisplayChoice::Hardware, EglDisplayChoice::Software}));
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -dx9 -warp"), hardware);
    // A hardware option wins over -warp in either order.
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -warp -dx11"), hardware);
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -warp"), software);
    // The search covers the whole text, program path included: "build-dx9" holds -dx9, and
    // "--no-warping" below holds -warp.
    EXPECT_EQ(eglDisplayChoices("/home/me/build-dx9/quillon_dx"), hardware);
    EXPECT_EQ(eglDisplayChoices("/opt/quillon_dx --no-warping"), software);
}

TEST(EglDisplayChoice, CommandLineOfThisProcessNamesTheProgram)
{
    EXPECT_NE(processCommandLine().find("test_platform_egl"), std::string::npos) << processCommandLine();
}

TEST(EglDisplayChoice, DriverIsSettledThroughTheEnvironmentOnlyForSoftware)
{
    struct Case { const char* commandLine; EglDisplayChoice choice; const char* environment; };
    for(const Case& c : {Case{"quillon_dx -warp", EglDisplayChoice::Software, "1"},
                         Case{"quillon_dx -dx11 -warp", EglDisplayChoice::Hardware, nullptr},
                         // The live display initialises, so the hardware display is kept.
                         Case{"quillon_dx", EglDisplayChoice::Hardware, nullptr}}) {
        SCOPED_TRACE(c.commandLine);
        // A value left by the software case would otherwise show up in the hardware cases.
        unsetenv("LIBGL_ALWAYS_SOFTWARE");
        EXPECT_EQ(settleEglDriver(c.commandLine), c.choice);
        const char* value = getenv("LIBGL_ALWAYS_SOFTWARE");
        EXPECT_EQ(value ? std::string(value) : "unset", c.environment ? c.environment : "unset");
    }
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
}
