/*
 * Checks the table an Outfit becomes in Lua and how such a table is read back. The game features
 * switched on through writableFeatures decide which optional keys take part, and the shader
 * follows different rules for pushing and reading. Pushed outfits are compared as a sorted key
 * list built by a script, while tables written in Lua are read into an Outfit with luavalue_cast.
 */
#include <client/things/featureset.h>
#include <client/things/outfit.h>

#include <framework/lua/luaexception.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

namespace {

// With these on, the pushed table gains addons, mount, wings, aura, shader, healthBar and manaBar.
// The tests switch them as a group, so they do not show which number governs which key.
constexpr int OutfitFeatures[] = {12, 44, 104, 106, 113};

class OutfitScriptForm : public testing::Test
{
protected:
    static void SetUpTestSuite() { luaInterface.init(); }
    static void TearDownTestSuite() { luaInterface.terminate(); }
    void TearDown() override
    {
        // The features outlive a test, so without the reset they would change which keys the next
        // one sees.
        writableFeatures().reset();
        EXPECT_EQ(luaInterface.stackSize(), 0);
    }

    static void pushResult(const std::string& expression)
    {
        luaInterface.loadBuffer("return " + expression, "=test");
        luaInterface.call(0, 1);
    }

    // The sorted key=value list of the table on top of the stack, which is popped.
    static std::string keysOfTop()
    {
        luaInterface.setGlobal("value");
        // pairs visits keys in no fixed order, so the entries are sorted before joining. The
        // function wrapper allows several statements after the return that pushResult puts in
        // front.
        pushResult("(function() local k = {} for key, v in pairs(value) do k[#k + 1] = key .. '=' .. tostring(v) end "
                   "table.sort(k) return table.concat(k, ' ') end)()");
        return luaInterface.popValue<std::string>();
    }

    // Reads into a fresh outfit, so fields the cast passes over come back with their defaults. A
    // test of what a target keeps has to call luavalue_cast on its own outfit.
    static Outfit read(const std::string& table)
    {
        pushResult(table);
        Outfit outfit;
        EXPECT_TRUE(luavalue_cast(-1, outfit)) << table;
        luaInterface.pop();
        return outfit;
    }
};

} // namespace

TEST(Outfit, DefaultIsCreatureLookOfType128WithNoExtras)
{
    const Outfit outfit;
    EXPECT_EQ(outfit.category, ThingCategoryCreature);
    EXPECT_EQ(outfit.type, 128);
    for(int32_t value : {outfit.auxType, outfit.head, outfit.body, outfit.legs, outfit.feet, outfit.addons,
                         outfit.mount, outfit.wings, outfit.aura, outfit.healthBar, outfit.manaBar})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(outfit.shader, "");
    EXPECT_FALSE(outfit.center);
}

TEST_F(OutfitScriptForm, PushedKeysFollowTheFeatures)
{
    Outfit outfit;
    outfit.type = 130;
    outfit.head = 1;
    outfit.body = 2;
    outfit.legs = 3;
    outfit.feet = 4;
    outfit.addons = 3;
    outfit.mount = 5;
    outfit.wings = 6;
    outfit.aura = 7;
    outfit.shader = "glow";
    outfit.healthBar = 8;
    outfit.manaBar = 9;
    // center appears in neither key list below: it is not pushed, with the features on or off.
    outfit.center = true;

    EXPECT_EQ(push_luavalue(outfit), 1);
    EXPECT_EQ(keysOfTop(), "auxType=0 body=2 feet=4 head=1 legs=3 type=130");

    for(int feature : OutfitFeatures)
        writableFeatures().set(feature, true);
    push_luavalue(outfit);
    EXPECT_EQ(keysOfTop(), "addons=3 aura=7 auxType=0 body=2 feet=4 head=1 healthBar=8 legs=3 manaBar=9 mount=5 "
                           "shader=glow type=130 wings=6");
}

TEST_F(OutfitScriptForm, ReadWithFeaturesOff)
{
    // Keys whose features are off are ignored, so the result equals an outfit with only its type
    // set.
    const Outfit creature = read("{type = 130, auxType = 0, addons = 3, mount = 5, wings = 6, aura = 7, healthBar = 1}");
    Outfit expected;
    expected.type = 130;
    EXPECT_EQ(creature, expected);

    // Without a type key the default 128 is overwritten with 0, and the nonzero auxType turns the
    // look into an item.
    const Outfit item = read("{auxType = 3031}");
    EXPECT_EQ(item.category, ThingCategoryItem);
    EXPECT_EQ(item.type, 0);
    EXPECT_EQ(item.auxType, 3031);

    // numbers truncate toward zero, numeric strings convert, anything else is 0
    const Outfit mixed = read("{type = -7.9, head = '12', body = true, legs = {}}");
    EXPECT_EQ(mixed.type, -7);
    EXPECT_EQ(mixed.head, 12);
    EXPECT_EQ(mixed.body, 0);
    EXPECT_EQ(mixed.legs, 0);
}

TEST_F(OutfitScriptForm, ShaderIsReadWhateverTheFeature)
{
    const Outfit outfit = read("{type = 1, shader = 'outline'}");
    EXPECT_EQ(outfit.shader, "outline");
    // Pushing does obey the feature, so with it off a shader that was read is lost on the way back
    // to Lua.
    push_luavalue(outfit);
    EXPECT_EQ(keysOfTop(), "auxType=0 body=0 feet=0 head=0 legs=0 type=1");

    // A number is taken in its string form, a boolean is not.
    EXPECT_EQ(read("{shader = 12}").shader, "12");
    EXPECT_EQ(read("{shader = true}").shader, "");
}

TEST_F(OutfitScriptForm, FeatureKeysReadOnlyWhenOnAndBarsKeepLowByte)
{
    for(int feature : OutfitFeatures)
        writableFeatures().set(feature, true);
    const Outfit outfit = read("{addons = 3, mount = 5, wings = 6, aura = 7, healthBar = 257, manaBar = -1}");
    EXPECT_EQ(outfit.addons, 3);
    EXPECT_EQ(outfit.mount, 5);
    EXPECT_EQ(outfit.wings, 6);
    EXPECT_EQ(outfit.aura, 7);
    // 257 is 256 + 1 and leaves 1, while -1 has its low eight bits set and leaves 255.
    EXPECT_EQ(outfit.healthBar, 1);
    EXPECT_EQ(outfit.manaBar, 255);

    // with the features off the target keeps what it had
    writableFeatures().reset();
    // The copy starts with mount 5 and healthBar 1. The cast writes type but passes over these
    // extras, so a reused target carries them along.
    Outfit kept = outfit;
    pushResult("{type = 2}");
    ASSERT_TRUE(luavalue_cast(-1, kept));
    luaInterface.pop();
    EXPECT_EQ(kept.mount, 5);
    EXPECT_EQ(kept.healthBar, 1);
    EXPECT_EQ(kept.type, 2);
}

TEST_F(OutfitScriptForm, AnythingButATableIsRefused)
{
    for(const char* value : {"'text'", "3", "nil"}) {
        pushResult(value);
        Outfit outfit;
        // 55 differs from the default 128, so both a reset and a write would show. Unlike a
        // Position, an outfit is left untouched by a refused cast.
        outfit.type = 55;
        EXPECT_FALSE(luavalue_cast(-1, outfit)) << value;
        EXPECT_EQ(outfit.type, 55) << value;
        luaInterface.pop();
    }
    pushResult("3");
    try {
        luaInterface.popValue<Outfit>();
        ADD_FAILURE() << "no error";
    } catch(const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("to 'class Outfit'"), std::string::npos) << e.what();
    }
    // The failed popValue leaves the number on the stack, which TearDown expects to be empty.
    luaInterface.pop();
}
