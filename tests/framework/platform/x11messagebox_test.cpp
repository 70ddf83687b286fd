/*
 * Checks that expandTabs fills each tab with spaces up to the next multiple of the tab width,
 * eight when none is given and two in the last check.
 */
#include <framework/platform/x11/x11messagebox.h>

#include <gtest/gtest.h>

TEST(X11MessageBox, TabsExpandToTheNextStop)
{
    const struct { const char* line; const char* expanded; } cases[] = {
        {"", ""},
        {"no tabs", "no tabs"},
        {"\tx", "        x"},
        {"abc\tx", "abc     x"},
        {"1234567\tx", "1234567 x"},
        {"12345678\tx", "12345678        x"},
        {"\t\t", "                "},
    };
    for(const auto& c : cases)
        EXPECT_EQ(expandTabs(c.line), c.expanded) << c.line;
    EXPECT_EQ(expandTabs("a\tb\tc", 2), "a b c");
}
