/*
 * Pins down how Lua values become C++ values and back, through luavalue_cast, popValue and
 * push_luavalue. A cast has three outcomes that must stay apart: a converted value, a default or
 * null that still counts as converted, and a refusal. Most tests go through two helpers: castOf
 * evaluates a Lua expression and reads it as a type, and pushed shows a C++ value as Lua sees it.
 */
#include "luatest.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

using LuaValueCasts = LuaTest;

TEST_F(LuaValueCasts, NumbersConvertFromNumbersNumericTextAndNil)
{
    struct Case { const char* value; bool converts; int64_t integer; };
    // nil converts to 0 and fractions are cut towards zero, so -3.9 gives -3. Booleans and tables
    // are refused, although Lua would count them as true.
    for(const Case& c : {Case{"nil", true, 0}, Case{"12", true, 12}, Case{"'12'", true, 12}, Case{"-3.9", true, -3},
                         Case{"'abc'", false, 0}, Case{"{}", false, 0}, Case{"true", false, 0}}) {
        luaInterface.loadBuffer(std::string("return ") + c.value, "=value");
        luaInterface.call(0, 1);
        // Starts at a value that no case expects, so a cast that reports success without writing
        // is caught.
        int i = -1;
        EXPECT_EQ(luavalue_cast(-1, i), c.converts) << c.value;
        if(c.converts) {
            EXPECT_EQ(i, c.integer) << c.value;
        }
        uint32_t u = 1;
        EXPECT_EQ(luavalue_cast(-1, u), c.converts) << c.value;
        double d = -1;
        EXPECT_EQ(luavalue_cast(-1, d), c.converts) << c.value;
        luaInterface.pop();
    }
    // The largest 32-bit unsigned value does not fit a signed int, so a detour through int would
    // spoil it.
    luaInterface.pushNumber(4294967295.0);
    uint32_t large = 0;
    EXPECT_TRUE(luavalue_cast(-1, large));
    EXPECT_EQ(large, 4294967295u);
    luaInterface.pop();
}

TEST_F(LuaValueCasts, ObjectsOfAnotherClassReadAsNull)
{
    auto widget = stdext::make_shared_object<LuaTestWidget>();
    // A null pointer still pushes one value, nil, so argument counts stay right.
    EXPECT_EQ(push_luavalue(stdext::shared_object_ptr<LuaTestWidget>()), 1);
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.pop();

    push_luavalue(widget);
    stdext::shared_object_ptr<LuaTestButton> button;
    // An object of the wrong class is a successful cast to null; the string further down is a
    // refusal. Callers must check the pointer as well as the result.
    EXPECT_TRUE(luavalue_cast(-1, button));
    EXPECT_FALSE(button);
    stdext::shared_object_ptr<LuaTestWidget> same;
    EXPECT_TRUE(luavalue_cast(-1, same));
    EXPECT_EQ(same, widget);
    luaInterface.pop();

    luaInterface.pushString("text");
    EXPECT_FALSE(luavalue_cast(-1, same));
    // popValue throws before it pops, so the string is still there for the pop that follows.
    EXPECT_THROW(luaInterface.popValue<LuaObjectPtr>(), LuaBadValueCastException);
    luaInterface.pop();
}

namespace {

// The fixed underlying type lets the enum hold numbers without a name, such as the 999 read below.
enum TestKind : int { TestKindA = 1 };

// The value of a Lua expression read as a T, or nothing when it is refused.
template<class T>
std::optional<T> castOf(const std::string& expression)
{
    luaInterface.loadBuffer("return " + expression, "=value");
    luaInterface.call(0, 1);
    T value{};
    const bool ok = luavalue_cast(-1, value);
    // The value has been copied into C++ by now, so the stack can be restored before returning.
    luaInterface.pop();
    return ok ? std::optional<T>(value) : std::nullopt;
}

// The Lua text of a pushed value, through a small serializer of flat tables.
template<class T>
std::string pushed(const T& value)
{
    // The function is loaded first so that the pushed value becomes its argument. Keys are sorted
    // as text because pairs has no fixed order, and tonumber finds array entries again: key "1"
    // leads to t[1].
    luaInterface.loadBuffer("local t = ... if type(t) ~= 'table' then return tostring(t) end "
                            "local keys = {} for k in pairs(t) do keys[#keys + 1] = tostring(k) end table.sort(keys) "
                            "local out = {} for _, k in ipairs(keys) do out[#out + 1] = k .. '=' .. tostring(t[k] or t[tonumber(k)]) end "
                            "return table.concat(out, ' ')",
                            "=show");
    const int count = push_luavalue(value);
    // The call below passes exactly one argument, so a push of more or fewer values would upset
    // the stack.
    EXPECT_EQ(count, 1);
    luaInterface.call(1, 1);
    return luaInterface.popString();
}

} // namespace

TEST_F(LuaValueCasts, IntegersGoThroughSixtyFourBitsBeforeTheyAreCut)
{
    EXPECT_EQ(castOf<int>("10.9"), 10);
    EXPECT_EQ(castOf<int>("-10.9"), -10);
    EXPECT_EQ(castOf<int>("' 12 '"), 12);
    // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
    EXPECT_EQ(castOf<int>("4294967297"), 1);
    // 2^31 keeps its bits and turns into the smallest int, written as a subtraction because
    // 2147483648 is no int literal.
    EXPECT_EQ(castOf<int>("2^31"), -2147483647 - 1);
    // Numbers beyond 64 bits and NaN become the 64-bit value with just the top bit set, whose low
    // 32 bits are 0.
    EXPECT_EQ(castOf<int>("1e20"), 0);
    EXPECT_EQ(castOf<int>("0/0"), 0);
    EXPECT_EQ(castOf<int>("true"), std::nullopt);
    EXPECT_EQ(castOf<int>("'12px'"), std::nullopt);
    // The same cut applies to narrow types: 256 has no bits in its low byte, and -1 has all eight,
    // giving 255.
    EXPECT_EQ(castOf<uint8_t>("256"), 0);
    EXPECT_EQ(castOf<uint8_t>("-1"), 255);
    EXPECT_EQ(castOf<uint16_t>("65537"), 1);
    EXPECT_EQ(castOf<uint32_t>("-1"), 4294967295u);
    // 2^63 is too large for a signed 64-bit integer but must still reach an unsigned one intact.
    EXPECT_EQ(castOf<uint64_t>("2^63"), uint64_t(1) << 63);
    // Doubles just below 2^64 lie 2048 apart, so this is the largest one that fits.
    EXPECT_EQ(castOf<uint64_t>("2^64 - 2^11"), ~uint64_t(0) - 2047);
    EXPECT_EQ(castOf<uint64_t>("-1"), ~uint64_t(0));
    // Too large, too small, NaN and infinity share one result, 2^63, so that value alone does not
    // prove a valid input.
    for(const char* outside : {"2^64", "-2^64", "0/0", "1/0"})
        EXPECT_EQ(castOf<uint64_t>(outside), uint64_t(1) << 63) << outside;
    EXPECT_EQ(castOf<TestKind>("999"), static_cast<TestKind>(999));
    EXPECT_EQ(castOf<float>("1.5"), 1.5f);
    EXPECT_EQ(castOf<float>("nil"), 0.0f);

    // Lua prints numbers with 14 significant digits, so the text is shorter than the exact value.
    EXPECT_EQ(pushed(uint64_t(1) << 63), "9.2233720368548e+18");
    EXPECT_EQ(pushed(uint32_t(4294967295u)), "4294967295");
    EXPECT_EQ(pushed(-7), "-7");
}

TEST_F(LuaValueCasts, BooleansAndTextsAreNeverRefused)
{
    // Lua truth applies: 0 and the empty text are true.
    EXPECT_EQ(castOf<bool>("0"), true);
    EXPECT_EQ(castOf<bool>("''"), true);
    EXPECT_EQ(castOf<bool>("nil"), false);
    EXPECT_EQ(castOf<std::string>("42"), "42");
    EXPECT_EQ(castOf<std::string>("1.5"), "1.5");
    // A value without a text form gives an empty string and still counts as converted.
    EXPECT_EQ(castOf<std::string>("{}"), "");
    EXPECT_EQ(castOf<std::string>("'a\\0b'"), std::string("a\0b", 3));
    EXPECT_EQ(pushed(std::string("x\0y", 3)).size(), 3u);
}

TEST_F(LuaValueCasts, GeometryAndColoursFromTablesTextsAndNil)
{
    // A missing field reads as 0. In texts, blanks may lead but not trail, and too few numbers are
    // refused.
    EXPECT_EQ(castOf<Point>("{x = 3}"), Point(3, 0));
    EXPECT_EQ(castOf<Point>("'3 4'"), Point(3, 4));
    EXPECT_EQ(castOf<Point>("' 5 6'"), Point(5, 6));
    EXPECT_EQ(castOf<Point>("'3 4 '"), std::nullopt);
    EXPECT_EQ(castOf<Point>("'3'"), std::nullopt);
    EXPECT_EQ(castOf<Point>("nil"), Point(0, 0));
    EXPECT_EQ(castOf<Point>("true"), std::nullopt);
    // nil converts to each type's own empty value, which for Size is -1, -1 and not 0, 0.
    EXPECT_EQ(castOf<Size>("nil"), Size(-1, -1));
    EXPECT_EQ(castOf<Size>("{width = 2, height = 3.9}"), Size(2, 3));
    EXPECT_EQ(castOf<Rect>("{x = 1, y = 2, width = 3, height = 4}"), Rect(1, 2, 3, 4));
    // The text holds position and size, while the two-point constructor takes an inclusive corner:
    // 1 + 3 - 1 = 3 and 2 + 4 - 1 = 5.
    EXPECT_EQ(castOf<Rect>("'1 2 3 4'"), Rect(Point(1, 2), Point(3, 5)));
    EXPECT_EQ(castOf<Rect>("'1 2 3 4 '"), std::nullopt);
    EXPECT_EQ(castOf<Rect>("nil"), Rect());
    // Fields go through an index metamethod like any field read.
    EXPECT_EQ(castOf<Rect>("setmetatable({}, {__index = function(_, k) return k == 'width' and 5 or 1 end})"),
              Rect(1, 1, 5, 1));

    // The missing alpha field counts as 0 as well, so this red is fully transparent.
    EXPECT_EQ(castOf<Color>("{r = 255, g = 0, b = 0}"), Color(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(castOf<Color>("nil"), Color::white);
    EXPECT_EQ(castOf<Color>("'#ff0000'"), Color::red);
    EXPECT_EQ(castOf<Color>("'no colour'"), std::nullopt);
    EXPECT_EQ(castOf<Color>("false"), std::nullopt);

    // Channels are scaled by 255 and cut: 0.5 gives 127.5 and so 127.
    EXPECT_EQ(pushed(Color(1.0f, 0.5f, 0.0f, 1.0f)), "a=255 b=0 g=127 r=255");
    // Channels are not clamped but keep their low eight bits: 2.0 gives 510, which is 254, and
    // -1.0 gives -255, which is 1.
    EXPECT_EQ(pushed(Color(2.0f, -1.0f, 1e30f, 0.0f)), "a=0 b=0 g=1 r=254");
    EXPECT_EQ(pushed(Rect(Point(1, 2), Point(3, 5))), "height=4 width=3 x=1 y=2");
    EXPECT_EQ(pushed(Rect()), "height=0 width=0 x=0 y=0");
    EXPECT_EQ(pushed(Point(7, 8)), "x=7 y=8");
    EXPECT_EQ(pushed(Size(-1, -1)), "height=-1 width=-1");
}

TEST_F(LuaValueCasts, ContainersKeepTheValuesThatConvert)
{
    using Texts = std::vector<std::string>;
    // true has no text form but is not refused, so it keeps its place as an empty string.
    EXPECT_EQ(castOf<Texts>("{'a', 5, true}"), (Texts{"a", "5", ""}));
    // A refused element is left out and the rest close up, so positions can differ from the Lua
    // table.
    EXPECT_EQ(castOf<std::vector<int>>("{1, 'x', 3}"), (std::vector<int>{1, 3}));
    // nil is refused here instead of reading as an empty list.
    EXPECT_EQ(castOf<Texts>("nil"), std::nullopt);
    EXPECT_EQ(castOf<std::set<std::string>>("{'a', 'a', 5, true}"), (std::set<std::string>{"", "5", "a"}));
    // Number keys read as text on a copy, so the walk goes on to its end.
    using TextMap = std::map<std::string, std::string>;
    EXPECT_EQ(castOf<TextMap>("{1, 2, k = 'v'}"), (TextMap{{"1", "1"}, {"2", "2"}, {"k", "v"}}));
    EXPECT_EQ(castOf<std::vector<Texts>>("{{'a'}, 'skipped', {'b', 'c'}}"), (std::vector<Texts>{{"a"}, {"b", "c"}}));

    // Objects of another class keep their place as null; values that are no object are skipped.
    auto button = stdext::make_shared_object<LuaTestButton>();
    setGlobalObject("button", button);
    setGlobalObject("widget", stdext::make_shared_object<LuaTestWidget>());
    using Buttons = std::vector<stdext::shared_object_ptr<LuaTestButton>>;
    // The widget is an object of another class and stays as null, while 5 and 'x' are dropped:
    // five entries become three.
    EXPECT_EQ(castOf<Buttons>("{button, 5, widget, 'x', button}"), (Buttons{button, nullptr, button}));
    setGlobalNil("button");
    setGlobalNil("widget");

    EXPECT_EQ(pushed(Texts{"a", "b"}), "1=a 2=b");
    EXPECT_EQ(pushed(Texts{}), "");
    EXPECT_EQ(pushed(std::set<int>{3, 1}), "1=1 2=3");
    EXPECT_EQ(pushed(std::map<std::string, unsigned>{{"x", 1u}, {"y", 2u}}), "x=1 y=2");
    // The null takes index 1 as nil and so shows no key, while the widget still gets index 2. The
    // text is cut behind "userdata:" because an address follows.
    EXPECT_EQ(pushed(std::deque<LuaObjectPtr>{nullptr, stdext::make_shared_object<LuaTestWidget>()}).substr(0, 11), "2=userdata:");
}

TEST_F(LuaValueCasts, ObjectsWantTheirOwnUserdata)
{
    // Userdata of the Lua library carry no object: they read as null.
    for(const char* foreign : {"io.stdout", "newproxy(true)"}) {
        const auto widget = castOf<stdext::shared_object_ptr<LuaTestWidget>>(foreign);
        // Having a value but a null one tells a foreign userdata apart from a refusal.
        ASSERT_TRUE(widget.has_value()) << foreign;
        EXPECT_FALSE(*widget) << foreign;
    }
    luaInterface.pushBoolean(false);
    try {
        luaInterface.popValue<stdext::shared_object_ptr<LuaTestWidget>>();
        ADD_FAILURE() << "false converted to an object";
    } catch(const LuaBadValueCastException& e) {
        // The message names both the Lua type and the wanted C++ type, and the latter must carry
        // the "class" prefixes on this platform too.
        EXPECT_NE(std::string(e.what()).find("attempt to cast a 'boolean' lua value to 'class stdext::shared_object_ptr<class LuaTestWidget>'"),
                  std::string::npos)
            << e.what();
    }
    // The failed popValue leaves its value on the stack for the caller to remove.
    EXPECT_TRUE(luaInterface.isBoolean());
    luaInterface.pop();
}
