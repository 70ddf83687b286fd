/*
 * Checks three small rules on plain values, without starting the application: how startup
 * arguments are joined, how the interface scale is limited, and which frames count towards the
 * last second.
 */
#include <framework/core/app/application.h>
#include <framework/core/framecounter.h>
#include <framework/core/interfacescale.h>

#include <gtest/gtest.h>

TEST(StartupOptions, EveryArgumentAfterTheProgramAfterASpace)
{
    EXPECT_EQ(Application::joinStartupOptions({"client"}), "");
    EXPECT_EQ(Application::joinStartupOptions({"client", "a", "b"}), " a b");
    EXPECT_EQ(Application::joinStartupOptions({}), "");
}

TEST(InterfaceScale, LargestAndClamp)
{
    // The results fit the number of whole 360-pixel heights: 1080 gives 3 and 720 gives 2. A width
    // of 3000 does not help a height of 360, and an empty viewport still gives 1.
    const struct
    {
        Size viewport;
        float largest;
    } cases[] = {
        {Size(1920, 1080), 3.0f}, {Size(400, 300), 1.0f}, {Size(0, 0), 1.0f}, {Size(1280, 720), 2.0f},
        {Size(3000, 360), 1.0f},
    };
    for(const auto& c : cases)
        EXPECT_EQ(InterfaceScale::largest(c.viewport), c.largest) << c.viewport.width() << "x" << c.viewport.height();

    EXPECT_EQ(InterfaceScale::clamp(0.5f, 3.0f), 1.0f);
    EXPECT_EQ(InterfaceScale::clamp(10.0f, 3.0f), 3.0f);
    EXPECT_EQ(InterfaceScale::clamp(2.5f, 3.0f), 2.5f);
}

TEST(FrameCounter, CountsTheLastSecond)
{
    FrameCounter counter;
    for(int64_t t = 0; t <= 1000; t += 100)
        counter.tick(t);
    EXPECT_EQ(counter.getCount(), 11); // 0 is still within the second at 1000
    counter.tick(1001);
    EXPECT_EQ(counter.getCount(), 11); // 0 dropped
    // All the earlier ticks are more than a second old by now.
    counter.tick(5000);
    EXPECT_EQ(counter.getCount(), 1);
}
