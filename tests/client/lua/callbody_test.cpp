/*
 * Calls bound C++ functions from Lua snippets and checks how arguments, objects, results and
 * errors cross between the two. The number of arguments is treated leniently, while a value of the
 * wrong type or class raises a Lua error that pcall can catch. The results of run() are compared
 * as text.
 */
#include "clientluatest.h"

#include <client/things/creature.h>
#include <client/things/item.h>

TEST_F(ClientLuaTest, ArgumentsAreTrimmedPaddedAndReadFromTheLast)
{
    EXPECT_EQ(run("return t.int(3, 'surplus', {})"), "3");
    EXPECT_EQ(run("return t.int()"), "0");
    EXPECT_EQ(run("return t.bool()"), "false");
    EXPECT_EQ(run("return t.string() == ''"), "true");
    EXPECT_EQ(run("return t.item()"), "null");
    EXPECT_EQ(run("return t.twoPositions({x = 1}, {x = 2})"), "3");
    for(const char* missing : {"t.position()", "t.outfit()", "t.directions()"})
        EXPECT_NE(run(std::string("return pcall(function() ") + missing + " end)"), "true") << missing;
    // Both arguments are wrong here, yet the error names the number, which is the second one:
    // conversion begins at the last argument.
    const std::string error = run("return select(2, pcall(t.twoPositions, 'first', 5))");
    EXPECT_NE(error.find("attempt to cast a 'number' lua value to 'class Position'"), std::string::npos) << error;
}

TEST_F(ClientLuaTest, MemberCallsNeedAnObjectOfTheirClass)
{
    auto creature = stdext::make_shared_object<Creature>();
    creature->setName("Rat");
    setGlobalObject("rat", creature);
    EXPECT_EQ(run("return t.creatureName(rat)"), "Rat");
    // The second call passes an Item, which is not a Creature, and gets the same message as
    // passing nothing.
    for(const char* call : {"t.creatureName()", "t.creatureName(Tile and Item.create(1, 1))"}) {
        const std::string error = run(std::string("return select(2, pcall(function() return ") + call + " end))");
        EXPECT_NE(error.find("failed to call a member function because the passed object is nil"), std::string::npos)
            << call << ": " << error;
    }
    // A row given a base's object class takes any object of that base.
    EXPECT_EQ(run("return RowsTestItem.anyThing(rat)"), "false");
    // The same rat that anyThing accepts is refused here, since this row asks for its own class.
    EXPECT_EQ(run("return select(2, pcall(RowsTestItem.ownClass, rat)):find('passed object is nil') ~= nil"), "true");
    EXPECT_EQ(run("return RowsTestItem.anyThing(Item.create(1, 1))"), "true");
    // Clearing the global and collecting releases the script's hold on the creature.
    run("rat = nil collectgarbage()");
}

TEST_F(ClientLuaTest, ResultCountsAndThrownErrors)
{
    // Counting with select tells no result at all from a single nil.
    EXPECT_EQ(run("return select('#', t.void(1))"), "0");
    // A tuple arrives as separate Lua values: a list of 2 entries, then 7.
    EXPECT_EQ(run("local list, code = t.tuple() return #list .. ',' .. code"), "2,7");
    const std::string error = run("return select(2, pcall(t.throw))");
    EXPECT_NE(error.find("C++ call failed: no such thing"), std::string::npos) << error;
    EXPECT_NE(error.find("stack traceback"), std::string::npos) << error;
}
