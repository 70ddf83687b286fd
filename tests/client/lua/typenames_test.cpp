/*
 * Pins the text that `stdext::type_name` gives for the client's classes and enums, the framework's
 * geometry and pointer types and the plain number types. The expected spellings are those of
 * Microsoft's compiler: a leading `class` or `enum`, also inside template arguments, and `unsigned
 * __int64` for a 64-bit unsigned integer. Aliases come out as the type behind them, so `Point`
 * reads `class TPoint<int>`.
 */
#include <client/game/game.h>
#include <client/map/tile.h>
#include <client/things/item.h>
#include <client/things/itemtype.h>
#include <client/things/outfit.h>
#include <client/things/position.h>
#include <client/things/qln.h>

#include <framework/stdext/typename.h>
#include <framework/ui/declarations.h>

#include <gtest/gtest.h>

// The names a refused argument reports, from the real types.
TEST(ClientTypeNames, NameTheTypesAsScriptErrorsShowThem)
{
    // The left side is computed from the real type and the right side is the literal text.
    // Renaming a type, moving it to another namespace or turning an enum into an integer alias
    // changes the left side and has to be matched here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {stdext::type_name<Outfit>(), "class Outfit"},
        {stdext::type_name<Position>(), "class Position"},
        {stdext::type_name<Color>(), "class Color"},
        {stdext::type_name<Qln::Direction>(), "enum Qln::Direction"},
        {stdext::type_name<Qln::MessageMode>(), "enum Qln::MessageMode"},
        {stdext::type_name<Qln::ChaseModes>(), "enum Qln::ChaseModes"},
        {stdext::type_name<Qln::FightModes>(), "enum Qln::FightModes"},
        {stdext::type_name<Qln::PVPModes>(), "enum Qln::PVPModes"},
        {stdext::type_name<Qln::GameFeature>(), "enum Qln::GameFeature"},
        {stdext::type_name<Qln::InventorySlot>(), "enum Qln::InventorySlot"},
        {stdext::type_name<Qln::PlayerStates>(), "enum Qln::PlayerStates"},
        {stdext::type_name<Qln::DrawFlags>(), "enum Qln::DrawFlags"},
        {stdext::type_name<ThingCategory>(), "enum ThingCategory"},
        {stdext::type_name<ItemCategory>(), "enum ItemCategory"},
        {stdext::type_name<ThingAttr>(), "enum ThingAttr"},
        {stdext::type_name<tileflags_t>(), "enum tileflags_t"},
        {stdext::type_name<Fw::DrawPane>(), "enum Fw::DrawPane"},
        {stdext::type_name<Fw::AnchorEdge>(), "enum Fw::AnchorEdge"},
        {stdext::type_name<Point>(), "class TPoint<int>"},
        {stdext::type_name<Size>(), "class TSize<int>"},
        {stdext::type_name<ItemPtr>(), "class stdext::shared_object_ptr<class Item>"},
        {stdext::type_name<int>(), "int"},
        {stdext::type_name<unsigned int>(), "unsigned int"},
        {stdext::type_name<unsigned short>(), "unsigned short"},
        {stdext::type_name<unsigned char>(), "unsigned char"},
        {stdext::type_name<signed char>(), "signed char"},
        {stdext::type_name<uint64_t>(), "unsigned __int64"},
        {stdext::type_name<float>(), "float"},
        {stdext::type_name<double>(), "double"},
        {stdext::type_name<bool>(), "bool"},
    };
    // A mismatch is reported without ending the loop, so one run shows all the names that differ.
    for(const auto& [name, expected] : cases)
        EXPECT_EQ(name, expected);
    // Containers name themselves and their element.
    EXPECT_NE(stdext::type_name<std::vector<Qln::Direction>>().find("enum Qln::Direction"), std::string::npos);
}
