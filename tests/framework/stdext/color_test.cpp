/*
 * Checks how Color is read from text, printed, compared and looked up in its two palettes. Text
 * reaches it in two ways, through stdext::cast on a whole string and through stream extraction,
 * and one test holds both to the same verdicts and values. Because == forgives small differences,
 * some tests also compare floats or printed text. The helper `bytes` lets expected colours be
 * written as 0..255 values.
 */
#include "framework/stdext/cast.h"
#include "framework/stdext/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

Color bytes(int r, int g, int b, int a = 255) { return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

bool parse(const std::string& text, Color& color) { return stdext::cast(text, color); }

TEST(StdextColor, ParsesHexForms)
{
    Color c;
    // Eight digits are read as red, green, blue, alpha: ff, 80, 00, 80 give 255, 128, 0, 128. With
    // six digits alpha becomes 1.
    ASSERT_TRUE(parse("#ff800080", c));
    EXPECT_EQ(c, bytes(255, 128, 0, 128));
    EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
    ASSERT_TRUE(parse("#0A0b0C", c));
    EXPECT_EQ(c, bytes(10, 11, 12));
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    // Six characters that are not hexadecimal read as black.
    ASSERT_TRUE(parse("#zzzzzz", c));
    EXPECT_EQ(c, Color(0, 0, 0, 1));
}

TEST(StdextColor, RejectsWrongLengthsNamesAndTrailingText)
{
    // Only six or eight digits pass; these have 4, 7, 9 and 0. Names are case-sensitive, so
    // `darkRed` is known while `darkred` and `DarkRed` are not.
    for(const char* bad : {"#ffff", "#fffffff", "#fffffffff", "#", "", "darkred", "DarkRed", "red more", "red ",
                           "#ffffff ", " #ffffff", "purple"}) {
        Color c = Color::blue;
        EXPECT_FALSE(parse(bad, c)) << bad;
    }
}

TEST(StdextColor, BadWordLeavesColourAndRewindsStream)
{
    Color c = Color::teal;
    // Four digits are no colour. The extraction goes back to where the word began and leaves the
    // stream without fail or eof, so a caller sees the failure only from the unread text.
    std::istringstream in("#abcd");
    in >> c;
    EXPECT_EQ(c, Color::teal);
    EXPECT_FALSE(in.fail());
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.tellg(), 0);

    // Skipped spaces stay consumed: the position returns to 2, the start of the word, and not to
    // 0.
    std::istringstream name("  purple");
    name >> c;
    EXPECT_EQ(c, Color::teal);
    EXPECT_FALSE(name.eof());
    EXPECT_EQ(name.tellg(), 2);
}

TEST(StdextColor, WholeTextReadAgreesWithStreamExtraction)
{
    for(const char* text : {"#ff800080", "#0a0b0c", "# 0a0b0c", "#  0a0b0c", "#0a0b0c ", " #0a0b0c", "#ffff", "#",
                            "", " ", "red", "  red", "red ", "red x", "redx", "#zzzzzz", "##ffffff", "#ff ff ff",
                            "\tdarkTeal", "orange\n"}) {
        Color fast = Color::blue, streamed = Color::blue;
        bool fastOk = stdext::cast(text, fast);
        std::istringstream in(text);
        in >> streamed;
        // A bad word does not set fail, so success also requires that the end was reached. With
        // `red x` the extraction stops before the x, and with `#ffff` it goes back, so neither
        // counts as a full read.
        bool streamOk = !in.fail() && !in.bad() && in.eof();
        EXPECT_EQ(fastOk, streamOk) << '"' << text << '"';
        if(fastOk && streamOk) {
            EXPECT_EQ(fast, streamed) << text;
        }
    }
}

TEST(StdextColor, ReadsEveryName)
{
    struct Case { const char* name; Color value; };
    for(const Case& n : {Case{"alpha", bytes(0, 0, 0, 0)}, {"black", bytes(0, 0, 0)}, {"white", bytes(255, 255, 255)},
                         {"red", bytes(255, 0, 0)}, {"darkRed", bytes(128, 0, 0)}, {"green", bytes(0, 255, 0)},
                         {"darkGreen", bytes(0, 128, 0)}, {"blue", bytes(0, 0, 255)}, {"darkBlue", bytes(0, 0, 128)},
                         {"pink", bytes(255, 0, 255)}, {"darkPink", bytes(128, 0, 128)}, {"yellow", bytes(255, 255, 0)},
                         {"darkYellow", bytes(128, 128, 0)}, {"teal", bytes(0, 255, 255)}, {"darkTeal", bytes(0, 128, 128)},
                         {"gray", bytes(160, 160, 160)}, {"darkGray", bytes(128, 128, 128)},
                         {"lightGray", bytes(192, 192, 192)}, {"orange", bytes(255, 140, 0)}}) {
        // No name has this starting colour, so a match can only come from the parse.
        Color c(0.3f, 0.3f, 0.3f, 0.3f);
        EXPECT_TRUE(parse(n.name, c)) << n.name;
        EXPECT_EQ(c, n.value) << n.name;
        // Printed text can reveal a component that is slightly off but still within the tolerance
        // of ==.
        EXPECT_EQ(stdext::to_string(c), stdext::to_string(n.value)) << n.name;
    }
    Color spaced;
    std::istringstream in("   darkRed");
    in >> spaced;
    EXPECT_EQ(spaced, Color::darkRed);
}

TEST(StdextColor, PrintsLowerCaseHexAndRestoresStream)
{
    EXPECT_EQ(Color::white.toString(), "#ffffffff");
    // Components are cut, not rounded: 0.5 * 255 = 127.5 becomes 127, which is 7f.
    EXPECT_EQ(Color(1.0f, 0.5f, 0.0f, 1.0f).toString(), "#ff7f00ff");
    EXPECT_EQ(Color::alpha.toString(), "#00000000");
    // Components outside 0..1 wrap modulo 256; non-finite ones print as 00.
    EXPECT_EQ(Color(2.0f, -0.5f, 0.0f, 1.0f).toString(), "#fe8100ff");
    // Only the length is checked for this huge value: the hash sign and eight digits.
    EXPECT_EQ(Color(1e30f, 0, 0, 1).toString().size(), 9u);
    std::ostringstream out;
    // Printing a colour leaves the stream in decimal with a space as fill, whatever was set
    // before. The 255 therefore prints as 255 and not as ff, and the `*` is gone.
    out << std::hex << std::setfill('*') << Color::red << ' ' << 255;
    EXPECT_EQ(out.str(), "#ff0000ff 255");
    EXPECT_EQ(out.fill(), ' ');
    Color back;
    // These components fall on whole bytes (51, 102, 153, 204), so the round trip loses nothing.
    // 0.5 would return as 127/255, about 0.498, and compare unequal.
    ASSERT_TRUE(parse(Color(0.2f, 0.4f, 0.6f, 0.8f).toString(), back));
    EXPECT_EQ(back, Color(0.2f, 0.4f, 0.6f, 0.8f));
}

TEST(StdextColor, EqualityTolerance)
{
    // A gap of 0.0005 still counts as equal and 0.002 does not. Alpha is compared as well.
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 1), Color(0.5005f, 0.5f, 0.5f, 1));
    EXPECT_NE(Color(0.5f, 0.5f, 0.5f, 1), Color(0.502f, 0.5f, 0.5f, 1));
    EXPECT_NE(Color(0.5f, 0.5f, 0.5f, 1), Color(0.5f, 0.5f, 0.5f, 0.99f));
}

TEST(StdextColor, From8bit)
{
    // Valid indices run from 0 to 215 as 36 * red + 6 * green + blue, with each part from 0 to 5
    // in steps of 51. So 36 + 12 + 3 means parts 1, 2, 3 and gives 51, 102, 153. Indices outside
    // the range give black.
    EXPECT_EQ(Color::from8bit(215), Color::white);
    EXPECT_EQ(Color::from8bit(216), Color::black);
    EXPECT_EQ(Color::from8bit(0), Color::black);
    EXPECT_EQ(Color::from8bit(-4), Color::black);
    EXPECT_EQ(Color::from8bit(1), bytes(0, 0, 51));
    EXPECT_EQ(Color::from8bit(36 + 12 + 3), bytes(51, 102, 153));
}

TEST(StdextColor, OutfitPalette)
{
    EXPECT_EQ(getOutfitColor(0), Color::white);
    // The palette has seven rows of 19 colours, and the first of each row is a grey. That makes 7
    // * 19 = 133 entries; the larger indices tested below give the same colour as index 0.
    const int greys[] = {255, 218, 182, 145, 109, 72, 36};
    for(int row = 0; row < 7; ++row)
        EXPECT_EQ(getOutfitColor(row * 19), bytes(greys[row], greys[row], greys[row])) << row;
    EXPECT_EQ(getOutfitColor(133), getOutfitColor(0));
    EXPECT_EQ(getOutfitColor(1000), getOutfitColor(0));
    EXPECT_EQ(getOutfitColor(18), bytes(255, 191, 191));
    // Hue 1/18 at full saturation and value: red with a little green.
    EXPECT_EQ(getOutfitColor(4 * 19 + 1), bytes(255, 85, 0));
    // Each component must be a whole byte value divided by 255, so scaling it back has to land
    // within 0.001 of an integer.
    for(int i = 0; i < 133; ++i) {
        Color c = getOutfitColor(i);
        for(float v : {c.r, c.g, c.b}) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
            float scaled = v * 255.0f;
            EXPECT_NEAR(scaled, std::round(scaled), 1e-3) << i;
        }
        EXPECT_EQ(c.a, 1.0f);
    }
    // Negative indices only come from scripts: any colour, but no failure.
    for(int i : {-1, -19, -20, -133, INT32_MIN})
        EXPECT_EQ(getOutfitColor(i).a, 1.0f);
}

TEST(StdextColor, SafeCastAndFromString)
{
    EXPECT_EQ(stdext::safe_cast<Color>(std::string("orange")), Color::orange);
    try {
        stdext::safe_cast<Color>(std::string("#12"));
        FAIL() << "no exception";
    } catch(const stdext::cast_exception& e) {
        // Only the target type is compared, so the spelling of the source type does not matter
        // here.
        EXPECT_TRUE(std::string(e.what()).ends_with("' to type 'class Color'")) << e.what();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(stdext::from_string<Color>("nope", Color::white), Color::white);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CAST ERROR: "), std::string::npos);
}

} // namespace

TEST(StdextColor, EqualWithinAThousandthPerComponent)
{
    const Color base(0.5f, 0.25f, 0.0f, 1.0f);
    struct Case {
        Color other;
        bool equal;
    };
    // The gaps lie just on either side of 0.001: 0.0009 passes and 0.0011 fails. NaN must come out
    // unequal, so == has to accept on a small difference rather than reject on a large one, since
    // ordered comparisons with NaN are false.
    for(const Case& c : {Case{base, true}, Case{Color(0.5009f, 0.25f, 0.0f, 1.0f), true}, Case{Color(0.5f, 0.2491f, 0.0f, 1.0f), true},
                         Case{Color(0.5f, 0.25f, 0.0011f, 1.0f), false}, Case{Color(0.5f, 0.25f, 0.0f, 0.998f), false},
                         Case{Color(0.5f, 0.25f, std::nanf(""), 1.0f), false}}) {
        EXPECT_EQ(base == c.other, c.equal) << c.other.r << " " << c.other.g << " " << c.other.b << " " << c.other.a;
        // Swapping the sides must not change the answer.
        EXPECT_EQ(c.other == base, c.equal);
    }
}
