/*
 * Checks the sound functions as scripts see them: which names the Lua tables carry, how arguments
 * are converted and what errors a wrong object gives. A single Lua state lives for the whole
 * program, while the sound fixture is set up anew for each test. Tests pass a chunk to run and
 * compare its result as text. Where C++ must look at an object, the chunk stores it in a Lua
 * global that is then fetched by name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <framework/lua/luainterface.h>
#include <framework/sound/soundchannel.h>
#include <framework/sound/soundluafunctions.h>
#include <framework/sound/soundmanager.h>
#include <framework/sound/soundsource.h>

#include "soundtest.h"

using namespace soundtest;
using ::testing::HasSubstr;

namespace {

// One Lua state for the test program: objects' metatables are looked up once per class.
class LuaEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        // Registration needs the state that init has just created.
        registerSoundLuaFunctions();
    }
    void TearDown() override { luaInterface.terminate(); }
};

// The initializer registers the environment before main runs the tests, and the variable exists
// only for that. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new LuaEnvironment);

class SoundScriptTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        addTone("tone.ogg", 1, 20000);
    }

    void TearDown() override
    {
        // Objects that Lua no longer refers to are released while the sound fixture is still up,
        // so their destructors do not run after its teardown.
        luaInterface.collectGarbage();
        SoundTest::TearDown();
    }

    // Runs the chunk; its first result as text, or "error: " and the message.
    std::string run(const std::string& chunk)
    {
        auto error = std::make_shared<std::string>();
        // Wrapping the chunk in a function lets it hold several statements, and tostring turns nil
        // and booleans into text. A chunk that is meant to succeed must return something, because
        // tostring without an argument is itself an error.
        luaInterface.loadBuffer("return tostring((function() " + chunk + " end)())", "@/sound_test.lua");
        // protectedCall gives the number of results, so either 0 or a filled message means
        // failure.
        if(luaInterface.protectedCall(0, 1, error) == 0 || !error->empty())
            return "error: " + *error;
        return luaInterface.popString();
    }

    SoundSourcePtr global(const std::string& name)
    {
        luaInterface.getGlobal(name);
        // The object is taken off the Lua stack again. Anything that is not a SoundSource gives
        // null.
        return stdext::dynamic_pointer_cast<SoundSource>(luaInterface.popObject());
    }
};

constexpr const char* sortedNames = R"(
    local names = {}
    for name in pairs(%s) do names[#names + 1] = name end
    table.sort(names)
    return table.concat(names, " "))";

std::string namesOf(const std::string& table)
{
    std::string chunk = sortedNames;
    chunk.replace(chunk.find("%s"), 2, table);
    return chunk;
}

TEST_F(SoundScriptTest, TablesCarryTheirNames)
{
    // The lists are complete, so adding or removing a binding means changing them too.
    EXPECT_EQ(run(namesOf("g_sounds")),
              "disableAudio enableAudio getChannel isAudioEnabled play preload setAudioEnabled stopAll");
    EXPECT_EQ(run(namesOf("SoundChannel")),
              "disable enable enqueue getGain getId isEnabled play setEnabled setGain stop");
    // Source classes carry no functions of their own, so scripts can hold a source but not start
    // or stop it.
    for(const char* name : {"SoundSource", "CombinedSoundSource", "StreamSoundSource"})
        EXPECT_EQ(run(namesOf(name)), "") << name;
    // Lookups that miss go up through __index, from the derived sources to SoundSource and then to
    // LuaObject.
    EXPECT_EQ(run("return getmetatable(StreamSoundSource).__index == SoundSource and "
                  "getmetatable(CombinedSoundSource).__index == SoundSource and "
                  "getmetatable(SoundSource).__index == LuaObject and "
                  "getmetatable(SoundChannel).__index == LuaObject"),
              "true");
}

TEST_F(SoundScriptTest, PlayGivesSourcesOfTheirRunTimeClass)
{
    // getClassName is not in the source tables checked above and is found through that chain.
    EXPECT_EQ(run("return g_sounds.play('tone', 0, 1):getClassName()"), "StreamSoundSource");
    EXPECT_EQ(run("g_sounds.preload('tone') return g_sounds.play('tone', 0, 1):getClassName()"), "SoundSource");
    EXPECT_EQ(run("local s = g_sounds.play('tone', 0, 1) return tostring(s.play) .. ' ' .. tostring(s.stop)"), "nil nil");

    EXPECT_THAT(run("g_sounds.preload('missing')"), HasSubstr("unable to open file '/missing.ogg'"));

    // With the gain left out it becomes 0, so the source exists but is silent.
    EXPECT_EQ(run("quiet = g_sounds.play('tone') return quiet ~= nil"), "true");
    EXPECT_FLOAT_EQ(global("quiet")->getGain(), 0.0f);
}

TEST_F(SoundScriptTest, AudioSwitch)
{
    EXPECT_EQ(run("playing = g_sounds.play('tone', 0, 1) g_sounds.disableAudio() "
                  "return tostring(g_sounds.isAudioEnabled()) .. ' ' .. tostring(g_sounds.play('tone', 0, 1))"),
              "false nil");
    EXPECT_FALSE(global("playing")->isBuffering());
    EXPECT_EQ(run("g_sounds.enableAudio() return g_sounds.isAudioEnabled()"), "true");
    // The argument follows Lua's idea of truth: nil switches audio off and the number 1 switches
    // it on.
    EXPECT_EQ(run("g_sounds.setAudioEnabled(nil) return g_sounds.isAudioEnabled()"), "false");
    EXPECT_EQ(run("g_sounds.setAudioEnabled(1) return g_sounds.isAudioEnabled()"), "true");
}

TEST_F(SoundScriptTest, Channels)
{
    EXPECT_EQ(run("local a, b = g_sounds.getChannel(3), g_sounds.getChannel(3) "
                  "return tostring(a == b) .. ' ' .. a:getId() .. ' ' .. a:getGain() .. ' ' .. tostring(a:isEnabled())"),
              "true 3 1 true");
    // A fractional id is cut down to 1, not rounded to 2.
    EXPECT_EQ(run("return g_sounds.getChannel(1.7):getId()"), "1");

    // stop without an argument means no fade, so the source is silent as soon as the call returns.
    EXPECT_EQ(run("local c = g_sounds.getChannel(5) c:enqueue('tone') current = c:play('tone', 0, 1) c:stop() "
                  "return current:getClassName()"),
              "StreamSoundSource");
    EXPECT_FALSE(global("current")->isBuffering());
    pollAfter(100);
    EXPECT_FALSE(g_sounds.getChannel(5)->getCurrentSource()); // the queue went with the stop

    EXPECT_EQ(run("local c = g_sounds.getChannel(6) c:disable() return tostring(c:play('tone', 0, 1)) .. ' ' .. "
                  "tostring(c:isEnabled())"),
              "nil false");
    // Channel 6 is still disabled from the chunk before. Calling enable through the table with the
    // channel as argument is the same as a method call. The gain 0.5 is exact as a float, so it
    // prints without stray digits.
    EXPECT_EQ(run("local c = g_sounds.getChannel(6) SoundChannel.enable(c) c:setGain(0.5) return c:getGain()"), "0.5");
}

TEST_F(SoundScriptTest, ChannelCallsCheckTheirChannel)
{
    // A nil object has its own message, while another wrong type is reported as a failed cast.
    EXPECT_THAT(run("SoundChannel.isEnabled(nil)"),
                HasSubstr("failed to call a member function because the passed object is nil"));
    EXPECT_THAT(run("SoundChannel.isEnabled(5)"),
                HasSubstr("attempt to cast a 'number' lua value to 'class stdext::shared_object_ptr<class SoundChannel>'"));
    EXPECT_THAT(run("g_sounds.getChannel(1):setGain({})"), HasSubstr("attempt to cast a 'table' lua value to 'float'"));
}

} // namespace
