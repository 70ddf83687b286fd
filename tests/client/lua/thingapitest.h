#pragma once

#include "clientluatest.h"
#include "framework/core/testclock.h"

#include <client/things/thingtype.h>

#include <framework/core/logger.h>

#include <string>
#include <vector>

namespace thingapi {

// One item type of the fixture file per flag test: item 100 + row holds only
// the row's attribute (the market and payload attributes with a value).
struct FlagRow
{
    const char* test;
    ThingAttr attr;
};
inline const std::vector<FlagRow> flagRows = {
    {"isGround", ThingAttrGround},           {"isGroundBorder", ThingAttrGroundBorder},
    {"isOnBottom", ThingAttrOnBottom},       {"isOnTop", ThingAttrOnTop},
    {"isContainer", ThingAttrContainer},     {"isStackable", ThingAttrStackable},
    {"isForceUse", ThingAttrForceUse},       {"isMultiUse", ThingAttrMultiUse},
    {"isNotMoveable", ThingAttrNotMoveable}, {"isPickupable", ThingAttrPickupable},
    {"isHookSouth", ThingAttrHookSouth},     {"isRotateable", ThingAttrRotateable},
    {"isTranslucent", ThingAttrTranslucent}, {"isLyingCorpse", ThingAttrLyingCorpse},
    {"isFullGround", ThingAttrFullGround},   {"isIgnoreLook", ThingAttrIgnoreLook},
    {"isMarketable", ThingAttrMarket},       {"isUsable", ThingAttrUsable},
    {"isWrapable", ThingAttrWrapable},       {"isUnwrapable", ThingAttrUnwrapable},
    {"isTopEffect", ThingAttrTopEffect},     {"isFluidContainer", ThingAttrFluidContainer},
};

// Item ids past the flag rows.
constexpr int FirstFlagItem = 100;
constexpr int SplashItem = FirstFlagItem + 22; // splash only
constexpr int ClothItem = SplashItem + 1;      // cloth slot 4 only
constexpr int PlainItem = ClothItem + 1;       // no attribute: every test reads past its table
constexpr int LastItem = PlainItem;
constexpr int StackableItem = FirstFlagItem + 5;
constexpr int FluidItem = FirstFlagItem + 21;
constexpr int MarketItem = FirstFlagItem + 16;

// Thing types by category: ids 1 .. count - 1; creature type 1 is stackable.
constexpr int EffectTypeCount = 4;
constexpr int MissileTypeCount = 3;
constexpr int CreatureTypeCount = 3;

// The fixture file: the items above, plain creatures, effects and missiles.
std::string fixtureFile();
// A file of only the first `items` item types.
std::string smallerFile(int items);

} // namespace thingapi

// The Lua state of ClientLuaTest over the fixture's thing types at client
// version 860, with the test clock; the map, the dispatcher's events and the
// thing types are cleared after each test.
class ThingApiTest : public ClientLuaTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void loadTypes(const std::string& bytes);
    // Runs the events due now.
    static void poll();

    TestClock m_clock;
};

// The error lines logged while it lives.
class LoggedErrors
{
public:
    LoggedErrors();
    ~LoggedErrors();
    LoggedErrors(const LoggedErrors&) = delete;
    LoggedErrors& operator=(const LoggedErrors&) = delete;

    // The lines so far (the log reaches its callback through the dispatcher).
    const std::vector<std::string>& get();

private:
    std::vector<std::string> m_lines;
};
