/*
 * Runs tables of texts through four parsers that turn words into Fw values. All ignore letter case
 * but treat spaces differently: alignment and anchor edge drop them wherever they stand, while
 * widget state and auto focus policy trim the ends only.
 */
#include <framework/graphics/uienums.h>

#include <gtest/gtest.h>

namespace {

TEST(UiEnums, AlignmentIgnoresCaseAndEverySpace)
{
    // Just the space character is dropped: a tab or hyphen stays in the text, so "topleft\t"
    // matches no name and gives 0.
    const std::pair<const char*, int> cases[] = {
        {"topleft", 5}, {"TopLeft", 5}, {"  top LEFT ", 5}, {"t o p l e f t", 5}, {"top-left", 0}, {"topleft\t", 0},
        {"topright", 6}, {"bottomleft", 9}, {"bottomright", 10}, {"left", 33}, {"right", 34}, {"top", 20},
        {"bottom", 24}, {"Center", 48}, {"", 0}, {"centre", 0}};
    for(const auto& [text, value] : cases)
        EXPECT_EQ(Fw::alignmentFromText(text), value) << '"' << text << '"';
}

TEST(UiEnums, AnchorEdgeIgnoresCaseAndEverySpace)
{
    const std::pair<const char*, int> cases[] = {
        {"top", 1}, {"bottom", 2}, {"left", 3}, {"right", 4}, {"verticalCenter", 5}, {"Horizontal Center", 6},
        {"horizontal_center", 0}, {"", 0}, {"middle", 0}};
    for(const auto& [text, value] : cases)
        EXPECT_EQ(Fw::anchorEdgeFromText(text), value) << '"' << text << '"';
}

TEST(UiEnums, WidgetStateTrimsButKeepsInnerSpaces)
{
    // States are single bits from 1 to 8192, and an unknown text gives -1 where the other three
    // parsers give 0.
    const std::pair<const char*, int> cases[] = {
        {"active", 1}, {"focus", 2}, {" \thover\n ", 4}, {"Pressed", 8}, {"disabled", 16}, {"checked", 32},
        {"on", 64}, {"first", 128}, {"middle", 256}, {"last", 512}, {"alternate", 1024}, {"dragging", 2048},
        {"hidden", 4096}, {"MOBILE", 8192}, {"ho ver", -1}, {"", -1}, {"default", -1}};
    for(const auto& [text, value] : cases)
        EXPECT_EQ(Fw::widgetStateFromText(text), value) << '"' << text << '"';
}

TEST(UiEnums, AutoFocusPolicy)
{
    const std::pair<const char*, int> cases[] = {{"FIRST", 1}, {" last ", 2}, {"none", 0}, {"fi rst", 0}, {"", 0}};
    for(const auto& [text, value] : cases)
        EXPECT_EQ(Fw::autoFocusPolicyFromText(text), value) << '"' << text << '"';
}

} // namespace
