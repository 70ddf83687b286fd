/*
 * Pins down how stdext turns text into values and values into text. safe_cast follows strict digit
 * rules for int, double and bool, while stdext::cast and from_string read through other, partly
 * looser and partly stricter rules, so the same text can pass in one and fail in another. The int
 * and double tests also check that a rejected text leaves the output untouched. The last two tests
 * cover format, first with matching arguments and then with mismatched ones, which must throw.
 */
#include "framework/stdext/cast.h"
#include "framework/stdext/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The spelling of std::string expected in error messages. Whole messages are compared, so each
// space counts, even the one before the last `>`.
const std::string textType = "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";

TEST(StdextCast, TextToIntFollowsDigitRule)
{
    struct Case { const char* text; int value; };
    // Empty text and a lone minus both read as 0. The lowest int is written as -2147483647 - 1
    // because 2147483648 does not fit in an int.
    for(const Case& c : std::vector<Case>{{"0", 0}, {"42", 42}, {"-17", -17}, {"", 0}, {"-", 0}, {"007", 7},
                                          {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}})
        EXPECT_EQ(stdext::safe_cast<int>(std::string(c.text)), c.value) << c.text;
    for(const char* bad : {"1-2", "--1", "12a", " 1", "1 ", "+1", "1.0", "2147483648", "0x10"}) {
        // 99 is a marker that no text in this list could produce, so finding it afterwards shows
        // that the failed cast wrote nothing.
        int out = 99;
        EXPECT_FALSE(stdext::safe_cast(bad, out)) << bad;
        EXPECT_EQ(out, 99);
        EXPECT_THROW(stdext::safe_cast<int>(std::string(bad)), stdext::cast_exception) << bad;
    }
}

TEST(StdextCast, FailureTextNamesBothTypes)
{
    try {
        // Catching the base class below also proves that cast_exception derives from
        // stdext::exception.
        stdext::safe_cast<int>(std::string("12px"));
        FAIL() << "no exception";
    } catch(const stdext::exception& e) {
        EXPECT_EQ(std::string(e.what()), "failed to cast value of type '" + textType + "' to type 'int'");
    }
    stdext::cast_exception e;
    // The message can be built without a failed cast, from the two types alone.
    e.buildMessage<std::string, unsigned long long>();
    EXPECT_EQ(std::string(e.what()), "failed to cast value of type '" + textType + "' to type 'unsigned __int64'");
    // Copies keep the text; the base message stays empty.
    stdext::cast_exception copy = e;
    EXPECT_STREQ(copy.what(), e.what());
}

TEST(StdextCast, TextToDoubleFollowsDigitAndPointRule)
{
    struct Case { const char* text; double value; };
    for(const Case& c : std::vector<Case>{{"1.5", 1.5}, {"-0.25", -0.25}, {"3", 3}, {"-12.5", -12.5}, {"", 0}})
    {
        double out = 99;
        EXPECT_TRUE(stdext::safe_cast(c.text, out)) << c.text;
        EXPECT_DOUBLE_EQ(out, c.value) << c.text;
    }
    // A point needs a digit on both sides, so `.5` and `5.` both fail. Exponents, spaces and a
    // decimal comma fail as well.
    for(const char* bad : {".5", "5.", "1.2.3", "1-", "1e5", " 1", "abc", "-.", "1,5"}) {
        double out = 99;
        EXPECT_FALSE(stdext::safe_cast(bad, out)) << bad;
        EXPECT_EQ(out, 99);
    }
    float f = 0;
    EXPECT_TRUE(stdext::safe_cast("0.5", f));
    EXPECT_FLOAT_EQ(f, 0.5f);
}

TEST(StdextCast, TextToBoolIsExact)
{
    bool out = false;
    EXPECT_TRUE(stdext::safe_cast("true", out));
    EXPECT_TRUE(out);
    EXPECT_TRUE(stdext::safe_cast("false", out));
    EXPECT_FALSE(out);
    for(const char* bad : {"True", "FALSE", "1", "0", "", "true ", "yes"})
        EXPECT_FALSE(stdext::safe_cast(bad, out)) << bad;
    EXPECT_THROW(stdext::safe_cast<bool>(std::string("TRUE")), stdext::cast_exception);
    EXPECT_EQ(stdext::safe_cast<std::string>(true), "true");
    EXPECT_EQ(stdext::safe_cast<std::string>(false), "false");
}

TEST(StdextCast, StreamCastNeedsTheWholeText)
{
    // Unlike safe_cast, this form skips leading spaces and takes a plus sign, but it still rejects
    // trailing ones. -1 must fail instead of wrapping to 4294967295, as plain stream extraction
    // would do.
    unsigned u = 0;
    EXPECT_TRUE(stdext::cast("  4294967295", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(stdext::cast("4294967296", u));
    EXPECT_FALSE(stdext::cast("-1", u));
    EXPECT_FALSE(stdext::cast("12 ", u));
    EXPECT_FALSE(stdext::cast("", u));
    int i = 0;
    EXPECT_TRUE(stdext::cast("+5", i));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(stdext::cast("+-5", i));
    // A byte is read as a number: plain extraction into an unsigned char would store only the
    // character `2`.
    unsigned char byte = 0;
    EXPECT_TRUE(stdext::cast("200", byte));
    EXPECT_EQ(byte, 200);
    EXPECT_FALSE(stdext::cast("256", byte));
}

TEST(StdextCast, FromStringGivesDefaultAndReportsOnStderr)
{
    EXPECT_EQ(stdext::from_string<uint32_t>("123"), 123u);
    // Both failures fall inside the capture and give one line each. Empty text is a failure here
    // and yields the default 7, although safe_cast<int> reads it as 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stdext::from_string<uint32_t>("12x"), 0u);
    EXPECT_EQ(stdext::from_string<int>("", 7), 7);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "CAST ERROR: failed to cast value of type '" + textType + "' to type 'unsigned int'\n"
                   "CAST ERROR: failed to cast value of type '" + textType + "' to type 'int'\n");
}

TEST(StdextCast, ToString)
{
    EXPECT_EQ(stdext::to_string(4294967295u), "4294967295");
    EXPECT_EQ(stdext::to_string(-12), "-12");
    // A uint8_t prints as a number, not as the character with that code.
    EXPECT_EQ(stdext::to_string(uint8_t(200)), "200");
    EXPECT_EQ(stdext::to_string(std::string("x")), "x");
}

TEST(StdextFormat, FormatsLikePrintf)
{
    EXPECT_EQ(stdext::format("%s=%d", std::string("hp"), 42), "hp=42");
    // Width 5 with zero padding turns 3.1 into 003.1.
    EXPECT_EQ(stdext::format("%05.1f|%x|%c", 3.14159, 255u, 'A'), "003.1|ff|A");
    EXPECT_EQ(stdext::format("%s", "literal"), "literal");
    EXPECT_EQ(stdext::format("100%%"), "100%");
    EXPECT_EQ(stdext::format("%lld %llu", int64_t(-5), uint64_t(18446744073709551615ull)), "-5 18446744073709551615");
    // The result has 5002 characters and must come back whole, so the output length cannot be
    // bound to a small fixed buffer.
    std::string big(5000, 'z');
    EXPECT_EQ(stdext::format("[%s]", big), "[" + big + "]");
    // The star takes the width from the argument list: 4 is the width and 7 the value.
    EXPECT_EQ(stdext::format("%*d", 4, 7), "   7");
}

TEST(StdextFormat, MismatchedArgumentsThrowInsteadOfReadingGarbage)
{
    // Covers missing, wrongly typed and surplus arguments in turn. `%n` is refused even with an
    // argument, since in printf it writes through a pointer, and a lone `%` at the end is refused
    // too.
    EXPECT_THROW(stdext::format("%s"), stdext::exception);
    EXPECT_THROW(stdext::format("%s", 5), stdext::exception);
    EXPECT_THROW(stdext::format("%d", std::string("x")), stdext::exception);
    EXPECT_THROW(stdext::format("%d %d", 1), stdext::exception);
    EXPECT_THROW(stdext::format("%d", 1, 2), stdext::exception);
    EXPECT_THROW(stdext::format("%n", 1), stdext::exception);
    EXPECT_THROW(stdext::format("50%"), stdext::exception);
}

} // namespace
