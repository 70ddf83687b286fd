/*
 * Checks that type_name gives one fixed spelling for each type, in the style of Visual C++: class,
 * struct and enum prefixes, __int64, __cdecl and written-out default template arguments. The
 * expected strings are exact, spaces included, so code that compares or stores these names can
 * rely on them.
 */
#include "framework/stdext/shared_object.h"
#include "framework/stdext/typename.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Qln {
enum Direction { North };
}
// Declared outside the unnamed namespace below, which would otherwise become part of the type's
// name.
class Outfit {};
class Item : public stdext::shared_object {};

namespace {

// The full name of std::string, reused inside the longer names. It ends in " >", with a space
// between closing brackets.
const std::string text = "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";

TEST(StdextTypeName, DisplayNames)
{
    EXPECT_EQ(stdext::type_name<int>(), "int");
    EXPECT_EQ(stdext::type_name<unsigned int>(), "unsigned int");
    EXPECT_EQ(stdext::type_name<uint8_t>(), "unsigned char");
    EXPECT_EQ(stdext::type_name<int8_t>(), "signed char");
    EXPECT_EQ(stdext::type_name<uint16_t>(), "unsigned short");
    // Fixed-width aliases show their underlying type, but 64-bit integers are always expected as
    // __int64, even where int64_t is a long.
    EXPECT_EQ(stdext::type_name<uint64_t>(), "unsigned __int64");
    EXPECT_EQ(stdext::type_name<int64_t>(), "__int64");
    EXPECT_EQ(stdext::type_name<float>(), "float");
    EXPECT_EQ(stdext::type_name<double>(), "double");
    EXPECT_EQ(stdext::type_name<bool>(), "bool");
    EXPECT_EQ(stdext::type_name<Outfit>(), "class Outfit");
    EXPECT_EQ(stdext::type_name<Qln::Direction>(), "enum Qln::Direction");
    EXPECT_EQ(stdext::type_name<stdext::shared_object_ptr<Item>>(), "class stdext::shared_object_ptr<class Item>");
    EXPECT_EQ(stdext::type_name<std::string>(), text);
    EXPECT_EQ(stdext::type_name<std::vector<std::string>>(),
              "class std::vector<" + text + ",class std::allocator<" + text + " > >");
    EXPECT_EQ(stdext::type_name<std::set<int>>(), "class std::set<int,struct std::less<int>,class std::allocator<int> >");
    EXPECT_EQ(stdext::type_name<std::function<void()>>(), "class std::function<void __cdecl(void)>");
    EXPECT_EQ(stdext::type_name<std::function<void(Qln::Direction, const std::string&, int64_t)>>(),
              "class std::function<void __cdecl(enum Qln::Direction," + text + " const &,__int64)>");
}

} // namespace
