#include <framework/platform/egl/egldisplaychoice.h>

#include <gtest/gtest.h>

using Choices = std::vector<EglDisplayChoice>;

TEST(EglDisplayChoice, OptionsAnywhereInTheCommandLineForceOneDisplay)
{
    const Choices hardware{EglDisplayChoice::Hardware};
    const Choices software{EglDisplayChoice::Software};
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx"), (Choices{EglDisplayChoice::Hardware, EglDisplayChoice::Software}));
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -dx9 -warp"), hardware);
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -warp -dx11"), hardware);
    EXPECT_EQ(eglDisplayChoices("/opt/game/quillon_dx -warp"), software);
    EXPECT_EQ(eglDisplayChoices("/home/me/build-dx9/quillon_dx"), hardware);
    EXPECT_EQ(eglDisplayChoices("/opt/quillon_dx --no-warping"), software);
}

TEST(EglDisplayChoice, CommandLineOfThisProcessNamesTheProgram)
{
    EXPECT_NE(processCommandLine().find("test_platform_egl"), std::string::npos) << processCommandLine();
}
