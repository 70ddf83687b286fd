/*
 * Checks the free functions that scripts call as globals: address conversion, subnet lists, word
 * capitals, regular expressions, and text to and from geometry and colours. Each test runs a short
 * chunk and compares its result as text, and a Lua error comes back as text starting with "error:
 * ". Bad input is handled in three ways: some functions raise, regexMatch() gives an empty list
 * for a bad pattern, and the text conversions return a default value and write a cast error to
 * stderr.
 */
#include "luatest.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(LuaTest, AddressNumbersAndDottedText)
{
    EXPECT_EQ(run("return iptostring(127 + 2^24)"), "127.0.0.1");
    EXPECT_EQ(run("return stringtoip('127.0.0.1') == 127 + 2^24"), "true");
    // The highest address must come back as an unsigned number, not as -1.
    EXPECT_EQ(run("return string.format('%.0f', stringtoip('255.255.255.255'))"), "4294967295");
    EXPECT_EQ(run("return stringtoip('10.0.0.7') == 10 + 7 * 2^24"), "true");
    // Returns the first address that does not survive the round trip, so a failure names it.
    EXPECT_EQ(run("for _, t in ipairs({'0.0.0.0', '1.2.3.4', '192.168.255.254', '255.255.255.255'}) do "
                  "  if iptostring(stringtoip(t)) ~= t then return t end end return 'ok'"),
              "ok");
    for(const char* bad : {"letters", "256.1.1.1", "1.2.3", ""}) {
        const std::string result = run(std::string("return stringtoip('") + bad + "')");
        EXPECT_THAT(result, StartsWith("error: ")) << bad;
        EXPECT_THAT(result, HasSubstr("C++ call failed: Invalid argument")) << bad;
    }
}

TEST_F(LuaTest, SubnetAddresses)
{
    const std::string list = "local function list(a, p) local t = {} "
                             "for _, n in ipairs(listSubnetAddresses(stringtoip(a), p)) do t[#t + 1] = iptostring(n) end "
                             "return t end ";
    // A /30 covers .0 to .3. The address ending in .0 is left out, but .3 stays because only .0
    // and .255 endings are dropped.
    EXPECT_EQ(run(list + "return table.concat(list('10.0.0.0', 30), ' ')"), "10.0.0.1 10.0.0.2 10.0.0.3");
    // Any address inside the subnet will do as the start: the host part 77 is masked away, and 256
    // - 2 = 254 addresses remain.
    EXPECT_EQ(run(list + "local t = list('192.168.0.77', 24) return #t .. ' ' .. t[1] .. ' ' .. t[#t]"),
              "254 192.168.0.1 192.168.0.254");
    // A /32 gives just the address itself, even when it ends in .0 or .255, and a prefix above 32
    // such as 40 is treated the same way.
    EXPECT_EQ(run(list + "return table.concat(list('10.0.0.0', 32), ' ') .. ' ' .. table.concat(list('10.0.0.255', 40))"),
              "10.0.0.0 10.0.0.255");
    // A /16 leaves out every address ending in .0 or .255; 272 is 16 as an 8-bit prefix.
    EXPECT_EQ(run(list + "local t = list('172.16.9.9', 272) return #t .. ' ' .. t[1] .. ' ' .. t[255] .. ' ' .. t[#t]"),
              "65024 172.16.0.1 172.16.1.1 172.16.255.254");
    // Prefixes below 16 are refused. The check applies to the 8-bit value, so 264 counts as 264 -
    // 256 = 8.
    for(const char* prefix : {"15", "8", "0", "264"})
        EXPECT_THAT(run(std::string("return listSubnetAddresses(stringtoip('10.0.0.0'), ") + prefix + ")"),
                    HasSubstr("C++ call failed: listSubnetAddresses: the prefix length"))
            << prefix;
}

TEST_F(LuaTest, UcwordsCapitalisesAfterBlanksOnly)
{
    EXPECT_EQ(run("return ucwords('one two three')"), "One Two Three");
    // A tab and a hyphen do not start a new word; a space does.
    EXPECT_EQ(run("return ucwords('a\\tb c-d')"), "A\tb C-d");
    EXPECT_EQ(run("return ucwords('')"), "");
}

TEST_F(LuaTest, RegexMatchGivesEveryMatchWithItsGroups)
{
    const std::string show = "local function show(m) local parts = {} for _, g in ipairs(m) do "
                             "parts[#parts + 1] = '(' .. table.concat(g, ',') .. ')' end "
                             "return #m .. ':' .. table.concat(parts) end ";
    struct Case
    {
        const char* call;
        const char* result;
    };
    // The search starts again on the rest of the text after each match, so ^a matches three times
    // in aaa. A group that took no part gives an empty string, which keeps the later groups in
    // place. An empty pattern or an invalid one gives no matches and raises nothing.
    for(const Case& c : {
            Case{"regexMatch('a1b22', '([a-z])([0-9]+)')", "2:(a1,a,1)(b22,b,22)"},
            Case{"regexMatch('aaa', '^a')", "3:(a)(a)(a)"},
            Case{"regexMatch('ab', '(x)?b')", "1:(b,)"},
            Case{"regexMatch('', 'a')", "0:"},
            Case{"regexMatch('abc', '')", "0:"},
            Case{"regexMatch('abc', '(')", "0:"},
        })
        EXPECT_EQ(run(show + "return show(" + c.call + ")"), c.result) << c.call;

    // x* matches the empty string without moving forward, so the list would not end by itself; it
    // is stopped at 10000 matches.
    EXPECT_EQ(run("local m = regexMatch('abc', 'x*') return #m .. ' ' .. #m[1] .. ' [' .. m[10000][1] .. ']'"),
              "10000 1 []");
}

TEST_F(LuaTest, RegexMatchRefusesLongTexts)
{
    // Exactly 2048 bytes is still accepted; one more byte is refused below.
    EXPECT_EQ(run("return #regexMatch(string.rep('ab', 1024), 'b')"), "1024");
    EXPECT_THAT(run("return regexMatch(string.rep('a', 2049), '(a|b)*')"),
                HasSubstr("C++ call failed: regexMatch: the text is 2049 bytes long, longer than 2048"));
}

TEST_F(LuaTest, TextToGeometryAndColour)
{
    EXPECT_EQ(run("local r = torect('1 2 3 4') return r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height"),
              "1 2 3 4");
    // The last two digits are the alpha value: 0x80 is 128.
    EXPECT_EQ(run("local c = tocolor('#ff000080') return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a"), "255 0 0 128");
    EXPECT_EQ(run("local p = topoint('-3 7') return p.x .. ' ' .. p.y"), "-3 7");
    EXPECT_EQ(run("local s = tosize('10 20') return s.width .. ' ' .. s.height"), "10 20");

    struct Case
    {
        const char* chunk;
        const char* result;
    };
    // Text that cannot be read gives the type's default value: zeros for a rectangle or a point,
    // -1 for both sides of a size, and opaque white for a colour. The 5 of the incomplete point is
    // not kept.
    for(const Case& c : {
            Case{"local r = torect('abc') return r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height", "0 0 0 0"},
            Case{"local s = tosize('') return s.width .. ' ' .. s.height", "-1 -1"},
            Case{"local p = topoint('5') return p.x .. ' ' .. p.y", "0 0"},
            Case{"local c = tocolor('nocolour') return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a", "255 255 255 255"},
        }) {
        // The cast error goes to stderr, and capturing it for each case shows that one conversion
        // reports once.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.chunk), c.result) << c.chunk;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(errors, "CAST ERROR: failed to cast value of type"), 1) << c.chunk << ": " << errors;
    }
}

TEST_F(LuaTest, GeometryAndColourToText)
{
    EXPECT_EQ(run("return recttostring({x = 0, y = 0, width = 0, height = 0})"), "0 0 0 0");
    EXPECT_EQ(run("return recttostring({x = 5, y = -6, width = 7, height = 8})"), "5 -6 7 8");
    EXPECT_EQ(run("return pointtostring({x = -3, y = 7})"), "-3 7");
    EXPECT_EQ(run("return sizetostring({width = 10, height = 20})"), "10 20");
    // The alpha digits are written even when the colour is fully opaque.
    EXPECT_EQ(run("return colortostring({r = 255, g = 0, b = 0, a = 255})"), "#ff0000ff");
    EXPECT_EQ(run("return colortostring(tocolor('#0a0b0c0d'))"), "#0a0b0c0d");
}
