/*
 * Pins the exact results of the string helpers: trimming, splitting, replacing, case change,
 * conversion between Latin-1, UTF-8 and UTF-16, hexadecimal text and path resolution. Each test
 * feeds literal input and compares the complete output, so the edge cases listed here act as the
 * contract for callers. Malformed or oversized text mostly shows up as replaced, dropped or empty
 * output, while a piece that cannot be converted and a source path without a directory throw.
 * Bytes above 127 are built from their numbers, which keeps the tests independent of the encoding
 * of the source.
 */
#include "framework/stdext/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Takes int values because a braced list of char would reject constants such as 233 as narrowing
// where char is signed. Appending one char at a time also keeps zero bytes, which a C string
// literal argument would cut off.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for(int v : values)
        s += static_cast<char>(v);
    return s;
}

TEST(StdextString, TrimRemovesCLocaleSpaceOnly)
{
    std::string text = " \t\n\v\f\r a b \r\n";
    stdext::trim(text);
    EXPECT_EQ(text, "a b");
    std::string blank = " \t ";
    stdext::trim(blank);
    EXPECT_EQ(blank, "");
    // 0xA0 is the no-break space in Latin-1. It is not space in the C locale, so it must survive
    // at both ends.
    std::string nbsp = bytes({0xA0, 'x', 0xA0});
    stdext::trim(nbsp);
    EXPECT_EQ(nbsp, bytes({0xA0, 'x', 0xA0}));
}

TEST(StdextString, StartsAndEndsWith)
{
    EXPECT_TRUE(stdext::starts_with("abc", ""));
    EXPECT_TRUE(stdext::ends_with("abc", ""));
    EXPECT_TRUE(stdext::starts_with("abc", "ab"));
    EXPECT_TRUE(stdext::ends_with("abc", "bc"));
    EXPECT_FALSE(stdext::starts_with("ab", "abc"));
    EXPECT_FALSE(stdext::ends_with("bc", "abc"));
    EXPECT_FALSE(stdext::ends_with("abc", "ab"));
}

TEST(StdextString, ReplaceAllNeverRescansInsertedText)
{
    struct Case { std::string text, search, replacement, expected; };
    // In the first case, searching the inserted "aa" again would never end. In the last, "aaaa"
    // matches at 0 and 2 and gives "aa"; a second look at the result would shrink it to "a". An
    // empty search string matches nothing and leaves the text alone.
    for(const Case& c : std::vector<Case>{
            {"aaa", "a", "aa", "aaaaaa"},
            {"abab", "ab", "b", "bb"},
            {"xyz", "", "q", "xyz"},
            {"a.b.c", ".", "", "abc"},
            {"none", "zz", "y", "none"},
            {"aaaa", "aa", "a", "aa"},
        }) {
        std::string text = c.text;
        stdext::replace_all(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(StdextString, SplitKeepsEmptyPieces)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(stdext::split("", ","), V{""});
    EXPECT_EQ(stdext::split("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(stdext::split(",a,", ","), (V{"", "a", ""}));
    // Each character of the second argument separates by itself, so " ;" cuts at the space and at
    // the semicolon. With no separators the text comes back as one piece.
    EXPECT_EQ(stdext::split("a b;c", " ;"), (V{"a", "b", "c"}));
    EXPECT_EQ(stdext::split("abc", ""), V{"abc"});
}

TEST(StdextString, TypedSplitConvertsEachPieceOrThrows)
{
    EXPECT_EQ(stdext::split<int>("1,-2,30", ","), (std::vector<int>{1, -2, 30}));
    // An empty piece converts to 0 and keeps its position, whereas a piece with a letter throws.
    EXPECT_EQ(stdext::split<int>("1,,2", ","), (std::vector<int>{1, 0, 2}));
    EXPECT_THROW(stdext::split<int>("1,x", ","), stdext::cast_exception);
}

TEST(StdextString, UpperCaseFollowsLatin1Rule)
{
    // Bytes from 224 up drop by 32: 233 gives 201 and 254 gives 222. That holds for 247 and 255
    // too, which become 215 and 223 although these are no upper-case forms in Latin-1. Bytes 223
    // and 192 lie below the range and stay.
    std::string text = "az AZ09" + bytes({224, 233, 246, 247, 254, 255, 223, 192});
    stdext::toupper(text);
    EXPECT_EQ(text, "AZ AZ09" + bytes({192, 201, 214, 215, 222, 223, 223, 192}));
}

TEST(StdextString, UcwordsUppersFirstByteAndAfterSpaces)
{
    // Only a space starts a new word. The x after the tab stays lower case, while byte 233 after a
    // space becomes 201.
    std::string text = "hello  wide" + bytes({' ', 233, 't', '\t', 'x'});
    stdext::ucwords(text);
    EXPECT_EQ(text, "Hello  Wide" + bytes({' ', 201, 't', '\t', 'x'}));
}

TEST(StdextString, Latin1ToUtf8ByteRules)
{
    EXPECT_EQ(stdext::latin1_to_utf8("abc\t\n\r\x7f"), "abc\t\n\r\x7f");
    EXPECT_EQ(stdext::latin1_to_utf8(bytes({233})), bytes({195, 169}));
    // Bytes 128 to 191 become 194 and the same byte; bytes 192 to 255 become 195 and the byte less
    // 64, so 255 gives 195, 191.
    EXPECT_EQ(stdext::latin1_to_utf8(bytes({128, 191, 192, 255})), bytes({194, 128, 194, 191, 195, 128, 195, 191}));
    // Control bytes other than tab/LF/CR come out as U+0080 plus their value.
    EXPECT_EQ(stdext::latin1_to_utf8(bytes({0, 1, 31})), bytes({194, 128, 194, 129, 194, 159}));
    EXPECT_EQ(stdext::latin1_to_utf16(bytes({'A', 233, 0, 'B'})), (std::u16string{u'A', u'\u00e9', u'\u0080', u'B'}));
    std::string every;
    for(int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // Runs all 256 byte values both ways, so the direct conversion cannot drift from the one
    // through UTF-8, control bytes included.
    EXPECT_EQ(stdext::latin1_to_utf16(every), stdext::utf8_to_utf16(stdext::latin1_to_utf8(every)));
    EXPECT_EQ(stdext::latin1_to_utf16(std::string(65535, 'x')).size(), 65535u);
    EXPECT_TRUE(stdext::latin1_to_utf16(std::string(65536, 'x')).empty());
}

TEST(StdextString, Utf8ToLatin1ByteRules)
{
    // The second byte after 194 is kept only from 162 to 186, a narrower range than latin1_to_utf8
    // writes. Byte 161, for example, turns into 194, 161 there and is dropped here, so a round
    // trip does not keep every character.
    struct Case { std::string in, out; const char* what; };
    for(const Case& c : std::vector<Case>{
            {"plain\t\n\r text", "plain\t\n\r text", "printable and tab/LF/CR copied"},
            {bytes({195, 169}), bytes({233}), "195 c gives c + 64"},
            {bytes({195, 0x41}), bytes({0x81}), "195 takes any following byte"},
            {bytes({194, 162, 194, 186}), bytes({162, 186}), "194 with 162..186 keeps the byte"},
            {bytes({'a', 194, 161, 'b', 194, 187, 'c'}), "abc", "194 with other bytes drops both"},
            {"a" + bytes({0xE2, 0x82, 0xAC}) + "b", "ab", "three-byte sequence dropped"},
            {"a" + bytes({0xF0, 0x9F, 0x98, 0x80}) + "b", "ab", "four-byte sequence dropped"},
            {bytes({0xC4, 'x', 'y'}), "y", "two-byte lead drops its next byte whatever it is"},
            {bytes({1, 0, 0x80, 0xC1, 0xEE, 0xEF, 0xF5, 0xFF, 'k'}), "k", "other bytes dropped alone"},
            {bytes({'a', 195}), "a", "truncated sequence at the end"},
            {bytes({'a', 0xF0, 0x9F}), "a", "truncated four-byte sequence"},
        })
        EXPECT_EQ(stdext::utf8_to_latin1(c.in), c.out) << c.what;
}

TEST(StdextString, Utf8Utf16RoundTrip)
{
    // The four characters take one, two, three and four bytes. The last lies beyond U+FFFF and
    // needs a surrogate pair, so the UTF-16 text has five units.
    std::string utf8 = "a" + bytes({0xC3, 0xA9}) + bytes({0xE2, 0x82, 0xAC}) + bytes({0xF0, 0x9F, 0x98, 0x80});
    std::u16string utf16 = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(stdext::utf8_to_utf16(utf8), utf16);
    EXPECT_EQ(stdext::utf16_to_utf8(utf16), utf8);
}

TEST(StdextString, Utf8Utf16StopAtZeroAndReplaceMalformed)
{
    // The s suffix gives the string its full length of five, so the cut after "ab" comes from the
    // converter and not from the literal.
    EXPECT_EQ(stdext::utf8_to_utf16("ab\0cd"s), u"ab");
    EXPECT_EQ(stdext::utf16_to_utf8(u"ab\0cd"s), "ab");
    EXPECT_EQ(stdext::utf8_to_utf16(bytes({'a', 0xFF, 'b', 0xC3})), u"a\uFFFDb\uFFFD");
    // These three bytes would encode the surrogate 0xD800, which UTF-8 forbids. Each byte is
    // replaced separately, hence three replacement characters and not one.
    EXPECT_EQ(stdext::utf8_to_utf16(bytes({0xED, 0xA0, 0x80})), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{u'x', char16_t(0xD800), u'y'}), "x" + bytes({0xEF, 0xBF, 0xBD}) + "y");
}

TEST(StdextString, ConvertersGiveEmptyResultPastTheLimit)
{
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(65535, 'a')).size(), 65535u);
    EXPECT_TRUE(stdext::utf8_to_utf16(std::string(65536, 'a')).empty());
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string(65535, u'a')).size(), 65535u);
    EXPECT_TRUE(stdext::utf16_to_utf8(std::u16string(65536, u'a')).empty());
    // The limit is on the output: 32768 two-byte characters are 65536 bytes.
    EXPECT_TRUE(stdext::utf16_to_utf8(std::u16string(32768, u'\u00e9')).empty());
    // 32767 characters of two bytes make 65534 bytes, the largest such text that still fits under
    // 65535.
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string(32767, u'\u00e9')).size(), 65534u);
}

TEST(StdextString, HexConversions)
{
    EXPECT_EQ(stdext::dec_to_hex(255), "000000ff");
    EXPECT_EQ(stdext::dec_to_hex(4294967295u), "ffffffff");
    EXPECT_EQ(stdext::dec_to_hex(0), "00000000");
    EXPECT_EQ(stdext::hex_to_dec("ff"), 255u);
    // Leading spaces are skipped, either letter case counts, and reading stops at the first
    // character that is no hex digit. With no digits at all the result is 0.
    EXPECT_EQ(stdext::hex_to_dec("  Ab9z"), 0xAB9u);
    EXPECT_EQ(stdext::hex_to_dec("zz"), 0u);
    EXPECT_EQ(stdext::hex_to_dec(""), 0u);
    EXPECT_EQ(stdext::hex_to_dec("ffffffffffffffff"), UINT64_MAX);
    // Seventeen digits do not fit in 64 bits; the value stops at the maximum instead of wrapping.
    EXPECT_EQ(stdext::hex_to_dec("1ffffffffffffffff"), UINT64_MAX);
}

TEST(StdextString, ResolvePath)
{
    EXPECT_EQ(stdext::resolve_path("", "/mods/a.vkmod"), "");
    EXPECT_EQ(stdext::resolve_path("/data/x.png", "whatever"), "/data/x.png");
    // A relative path replaces whatever follows the last slash of the source. An absolute path
    // ignores the source, an empty one stays empty, and ".." is joined without being resolved.
    EXPECT_EQ(stdext::resolve_path("img.png", "/modules/game/style.vkui"), "/modules/game/img.png");
    EXPECT_EQ(stdext::resolve_path("img.png", "/modules/game/"), "/modules/game/img.png");
    EXPECT_EQ(stdext::resolve_path("../x", "/a/b"), "/a/../x");
    // Caught by hand because the message is checked too. A source without a slash has no directory
    // to resolve against.
    try {
        stdext::resolve_path("img.png", "style.vkui");
        FAIL() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid source path 'style.vkui', for file 'img.png'");
    }
    EXPECT_THROW(stdext::resolve_path("img.png", ""), stdext::exception);
}

} // namespace
