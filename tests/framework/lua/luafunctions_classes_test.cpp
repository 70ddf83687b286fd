/*
 * Calls the bound classes and singletons from Lua and compares the text that comes back. Events,
 * scheduled events and the log callback are driven by g_dispatcher.poll(), the scheduled ones
 * under a TestClock moved by hand. Tests that touch files use LuaFilesTest, which mounts a
 * temporary data folder and write directory before the test and takes them down after it. Several
 * tests keep objects in Lua globals between calls of run(), so the steps within a test depend on
 * their order.
 */
#include "luatest.h"

#include "framework/core/physfs_fixture.h"
#include "framework/core/testclock.h"

#include <framework/core/configmanager.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/modulemanager.h>
#include <framework/core/resourcemanager.h>

#include <gmock/gmock.h>
#include <physfs.h>

#include <cstdlib>
#include <optional>

using ::testing::HasSubstr;

namespace {

// The Lua state of LuaTest over a fresh PhysicsFS tree: a data folder, and a
// write directory under a temporary XDG_DATA_HOME.
class LuaFilesTest : public LuaTest
{
protected:
    // XDG_DATA_HOME is changed before setupWriteDir() so that the write directory falls under the
    // temporary root, and the data folder is created before it is mounted because PhysicsFS
    // refuses to mount a path that does not exist.
    void SetUp() override
    {
        LuaTest::SetUp();
        // The value is copied into a string because the setenv() below may invalidate the pointer
        // that getenv() returned.
        if(const char* xdg = std::getenv("XDG_DATA_HOME"))
            m_previousXdg = xdg;
        setenv("XDG_DATA_HOME", (m_root.path() / "xdg").c_str(), 1);
        std::filesystem::create_directories(m_root.path() / "data");
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // A null mount point puts the folder at the root of the virtual tree.
        ASSERT_TRUE(PHYSFS_mount((m_root.path() / "data").c_str(), nullptr, 0));
        ASSERT_TRUE(g_resources.setupWriteDir("velda", "apitest"));
    }
    // Modules and configs are dropped while PhysicsFS and the Lua state are still up. The
    // environment is process-wide, so it is put back for the tests that follow.
    void TearDown() override
    {
        g_modules.clear();
        g_configs.terminate();
        PHYSFS_deinit();
        if(m_previousXdg)
            setenv("XDG_DATA_HOME", m_previousXdg->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        LuaTest::TearDown();
    }
    // The path is relative to the mounted folder: "data/a.txt" lands in data/data/a.txt under the
    // temporary root, and scripts see it as /data/a.txt.
    void write(const std::string& path, const std::string& text) { testfs::writeFile(m_root.path() / "data" / path, text); }

    testfs::TempDir m_root;
    // Empty when the variable was not set at all, in which case TearDown() unsets it instead of
    // giving it an empty value.
    std::optional<std::string> m_previousXdg;
};

} // namespace

TEST_F(LuaTest, EventsRunOnceAndNotAfterCancel)
{
    // The function is a global because the C++ callback holds no reference of its own; an
    // unreferenced function could be collected before the event runs.
    EXPECT_EQ(run("ran = 0 count = function() ran = ran + 1 end "
                  "local e = g_dispatcher.addEvent('test', count, false) e:execute() e:execute() "
                  "return ran .. ' ' .. tostring(e:isExecuted()) .. ' ' .. tostring(e:isCanceled()) .. ' ' .. e:getClassName()"),
              "1 true false Event");
    EXPECT_EQ(run("pending = g_dispatcher.addEvent('test', count, true) pending:cancel() "
                  "return tostring(pending:isCanceled()) .. ' ' .. tostring(pending:isExecuted())"),
              "true false");
    // Both events were given to the dispatcher, one already executed by hand and one cancelled.
    // The poll must run neither, so ran stays at 1, and executing the cancelled one by hand does
    // nothing either.
    g_dispatcher.poll();
    EXPECT_EQ(run("pending:execute() return ran .. ' ' .. tostring(pending:isExecuted())"), "1 false");
    // Called through the class table with nil as the object, the binding raises a Lua error, which
    // run() returns as text.
    EXPECT_THAT(run("return Event.cancel(nil)"),
                HasSubstr("failed to call a member function because the passed object is nil"));
    EXPECT_THAT(run("return g_dispatcher.addEvent('test', 5)"), HasSubstr("attempt to cast"));
}

TEST_F(LuaTest, ScheduledEventsCountTheirCyclesAndTicks)
{
    TestClock clock(5000);
    // With the clock at 5000 and a delay of 100 the event is due at 5100, so 100 ticks remain.
    EXPECT_EQ(run("ran = 0 count = function() ran = ran + 1 end "
                  "once = g_dispatcher.scheduleEvent('test', count, 100) "
                  "return once:maxCycles() .. ' ' .. once:delay() .. ' ' .. once:ticks() .. ' ' .. once:remainingTicks()"),
              "1 100 5100 100");
    // At 5130 the event is 30 ms late, and remainingTicks() goes negative instead of stopping at
    // 0. Its single cycle is used up by the execute(), so there is no next one.
    clock.advanceMillis(130);
    EXPECT_EQ(run("local before = once:remainingTicks() once:execute() "
                  "return before .. ' ' .. ran .. ' ' .. once:cyclesExecuted() .. ' ' .. tostring(once:nextCycle())"),
              "-30 1 1 false");

    // A maximum of 0 cycles means no limit: nextCycle() is still true after three runs.
    EXPECT_EQ(run("cycle = g_dispatcher.cycleEvent('test', count, 100) "
                  "return cycle:maxCycles() .. ' ' .. cycle:getClassName() .. ' ' .. tostring(cycle:isCanceled())"),
              "0 ScheduledEvent false");
    // The cycle event starts at 5130, so the polls at 5230, 5330 and 5430 run it once each and ran
    // goes from 1 to 4. The one-shot event is overdue as well but has no cycle left, so it adds
    // nothing.
    for(int i = 0; i < 3; ++i) {
        clock.advanceMillis(100);
        g_dispatcher.poll();
    }
    EXPECT_EQ(run("return ran .. ' ' .. cycle:cyclesExecuted() .. ' ' .. tostring(cycle:nextCycle())"), "4 3 true");
    EXPECT_EQ(run("cycle:cancel() return tostring(cycle:nextCycle()) .. ' ' .. tostring(cycle:isCanceled())"),
              "false true");
    // Five more periods pass, yet the cancelled event does not run again.
    clock.advanceMillis(500);
    g_dispatcher.poll();
    EXPECT_EQ(run("return ran"), "4");
}

TEST_F(LuaTest, LogCallbackReceivesLevelMessageAndTime)
{
    testing::internal::CaptureStdout();
    // The count is still 0 right after two lines were logged: the callback is run by a later poll,
    // not inside the logging call.
    EXPECT_EQ(run("got = {} onLog = function(level, message, time) got[#got + 1] = level .. '|' .. message .. '|' .. type(time) end "
                  "g_logger.setOnLog(onLog) g_logger.warning('first line') g_logger.log(1, 'second line') return #got"),
              "0");
    g_dispatcher.poll();
    // With the callback removed before the third line is logged, the count stays at the two lines
    // delivered by the poll above.
    EXPECT_EQ(run("g_logger.setOnLog(nil) g_logger.info('not seen') return #got"), "2");
    g_dispatcher.poll();
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(run("return table.concat(got, ';')"), HasSubstr("2|"));
    EXPECT_THAT(run("return got[1]"), HasSubstr("first line|number"));
    EXPECT_THAT(run("return got[2]"), HasSubstr("1|"));
    EXPECT_THAT(run("return #got .. got[2]"), HasSubstr("second line"));
    EXPECT_THAT(run("return g_logger.setOnLog(5)"), HasSubstr("attempt to cast"));
}

// A log callback that is gone or raises is reported once, never to itself,
// and dropped: the dispatcher empties and later lines reach no script.
TEST_F(LuaTest, AFailingLogCallbackIsReportedOnceAndDropped)
{
    const struct
    {
        const char* kind;
        const char* setUp;
        const char* report;
    } cases[] = {
        {"raising", "g_logger.setOnLog(function() calls = calls + 1 error('broken callback') end)",
         "lua function callback failed: "},
        {"collected", "g_logger.setOnLog(function() calls = calls + 1 end) collectgarbage() collectgarbage()",
         "attempt to call an expired lua function"},
    };
    // Starts at -1 so that the 0 expected below can come only from a poll that reported its count.
    int lastPollEvents = -1;
    g_dispatcher.setEventCountSink([&](int events) { lastPollEvents = events; });
    for(const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        run("calls = 0");
        testing::internal::CaptureStdout();
        run(c.setUp);
        run("g_logger.info('a line')");
        // The failure report is a log line too. Were it handed to the failing callback, each poll
        // would queue another one and the count would not come down to 0.
        for(int i = 0; i < 5; ++i)
            g_dispatcher.poll();
        EXPECT_EQ(lastPollEvents, 0) << "the dispatcher empties";
        // Logged after the failure: if the callback were still installed, this line would give a
        // second report or raise calls above 1.
        run("g_logger.info('a later line')");
        g_dispatcher.poll();
        g_dispatcher.poll();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countOf(output, c.report), 1) << output.substr(0, 2000);
        EXPECT_EQ(countOf(output, "The log callback is removed"), 1) << output.substr(0, 2000);
        // The raising callback ran once before it was dropped, while the collected one was already
        // gone and could not run at all.
        EXPECT_EQ(run("return calls"), std::string(c.kind) == std::string("raising") ? "1" : "0");
    }
    // The sink refers to a local variable, so it has to be removed before the function returns.
    g_dispatcher.setEventCountSink(nullptr);
}

TEST_F(LuaTest, CoreSingletonAnswers)
{
    EXPECT_EQ(run("return g_stats.types() .. ' [' .. g_stats.get(7, 10, false) .. ']'"), "7 []");
    // The names are copied with unpack() and the copy is sorted, so comparing the two joined texts
    // shows whether getAll() gives them in order without disturbing its own table.
    EXPECT_EQ(run("local all = g_extras.getAll() local sorted = {unpack(all)} table.sort(sorted) "
                  "return #all > 0 and table.concat(all, ',') == table.concat(sorted, ',')"),
              "true");
    EXPECT_EQ(run("return g_crypt.md5Encode('abc', true) == g_crypt.md5Encode('abc', false):upper()"), "true");
    EXPECT_EQ(run("return g_crypt.md5Encode('abc', false)"), "900150983cd24fb0d6963f7d28e17f72");
    // select('#', ...) counts the returned values, so 0 means that the call returns nothing at
    // all, not even nil.
    EXPECT_EQ(run("return select('#', g_crypt.rsaGenerateKey(2048, 65537))"), "0");
    EXPECT_EQ(run("return type(g_clock.millis()) .. ' ' .. tostring(g_clock.realMicros() >= g_clock.micros())"),
              "number true");
    EXPECT_EQ(run("return g_platform.getProcessId() == " + std::to_string(getpid())), "true");
    EXPECT_EQ(run("return type(g_platform.getMacAddresses()) .. ' ' .. type(g_platform.getUserName())"), "table string");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("return tostring(g_platform.openUrl('file:///etc/passwd', true))"), "false");
    testing::internal::GetCapturedStdout();
}

TEST_F(LuaFilesTest, ResourceRows)
{
    write("data/a.txt", "hello");
    write("data/b.lua", "x");
    // Only the first item has a clientid attribute. The loaded table spells it clientId, and the
    // field is nil for the second item.
    write("items.xml", R"(<items><item id="1" name="Sword" article="a"><attribute key="clientid" value="3264"/></item>)"
                       R"(<item id="2" name="rope"><attribute key="weight" value="1"/></item></items>)");
    EXPECT_EQ(run("return tostring(g_resources.fileExists('/data/a.txt')) .. tostring(g_resources.fileExists('/data/z')) .. "
                  "tostring(g_resources.directoryExists('/data'))"),
              "truefalsetrue");
    EXPECT_EQ(run("return table.concat(g_resources.listDirectoryFiles('/data', false, false), ',')"), "a.txt,b.lua");
    EXPECT_EQ(run("return g_resources.readFileContents('/data/a.txt')"), "hello");
    // An exception thrown by the C++ function arrives in Lua as an error that carries this prefix.
    EXPECT_THAT(run("return g_resources.readFileContents('/data/missing.txt')"), HasSubstr("C++ call failed"));
    // The file goes to the write directory and is read back through the same virtual path.
    EXPECT_EQ(run("return tostring(g_resources.writeFileContents('/w.txt', 'bytes')) .. "
                  "g_resources.readFileContents('/w.txt')"),
              "truebytes");
    EXPECT_EQ(run("return g_resources.getWriteDir()"), g_resources.getWriteDir());
    // The work directory is "/", and guessFilePath() appends the missing extension, so x becomes
    // x.lua.
    EXPECT_EQ(run("return g_resources.getWorkDir() .. g_resources.guessFilePath('x', 'lua') .. tostring(g_resources.isFileType('y.lua', 'lua'))"),
              "/x.luatrue");
    // Joining nil would raise an error, so both crash log calls must return empty strings. The
    // extra argument to deleteCrashLog() is ignored.
    EXPECT_EQ(run("return '[' .. g_resources.readCrashLog() .. g_resources.deleteCrashLog('extra') .. ']' .. "
                  "#g_resources.listUpdateableFiles()"),
              "[]0");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("local items = g_resources.loadItemsDatabase() "
                  "return items[1].name .. ' ' .. items[1].article .. ' ' .. items[1].clientId .. ' ' .. "
                  "items[2].name .. ' ' .. tostring(items[2].clientId)"),
              "Sword a 3264 rope nil");
    testing::internal::GetCapturedStdout();
}

TEST_F(LuaFilesTest, ArchiveAndChecksumRows)
{
    // The contents hold a zero byte, which must survive the round trip. An entry named without a
    // leading slash comes back with one, so b is found as /b.
    EXPECT_EQ(run("local files = g_resources.decompressArchive(g_resources.createArchive({['/a.txt'] = 'x\\0y', b = 'bb'})) "
                  "return files['/a.txt'] == 'x\\0y' and files['/b'] or 'missing'"),
              "bb");
    EXPECT_EQ(run("return g_resources.createArchive({})"), "");
    EXPECT_THAT(run("return g_resources.decompressArchive(string.rep('z', 80))"), HasSubstr("C++ call failed"));
    // The brackets let an empty checksum for a file that does not exist be told apart from an
    // error text.
    EXPECT_EQ(run("return '[' .. g_resources.fileChecksum('/no/such/file') .. ']'"), "[]");
}

TEST_F(LuaFilesTest, ConfigRoundTrips)
{
    testing::internal::CaptureStdout();
    // The config stays in the global cfg because the calls below go on changing the same object.
    EXPECT_EQ(run("cfg = g_configs.create('/api.vkml') return cfg:getFileName() .. ' ' .. cfg:getClassName()"),
              "/api.vkml Config");
    EXPECT_EQ(run("cfg:setValue('name', 'knight') cfg:setList('friends', {'ann', 'bob'}) "
                  "cfg:setNode('window', {width = '10', height = '20'}) "
                  "return cfg:getValue('name') .. ' ' .. table.concat(cfg:getList('friends'), ',') .. ' ' .. "
                  "cfg:getNode('window').width .. ' ' .. cfg:getNodeSize('window')"),
              "knight ann,bob 10 2");
    // Keys that do not exist give neutral answers and no errors: an empty string, size 0, nil for
    // a node and an empty table for a list.
    EXPECT_EQ(run("return '[' .. cfg:getValue('none') .. '] ' .. cfg:getNodeSize('none') .. ' ' .. "
                  "tostring(cfg:getNode('none')) .. ' ' .. #cfg:getList('none')"),
              "[] 0 nil 0");
    // Setting an empty value or an empty list removes the key, and a value with an empty key is
    // ignored.
    EXPECT_EQ(run("cfg:setValue('gone', 'x') cfg:setValue('gone', '') cfg:setValue('', 'ignored') "
                  "cfg:setList('friends2', {'x'}) cfg:setList('friends2', {}) "
                  "return tostring(cfg:exists('gone')) .. tostring(cfg:exists('friends2')) .. tostring(cfg:exists('name'))"),
              "falsefalsetrue");
    // The order matters: name is removed before the save, and the config is unloaded after it, so
    // that the load below has to read the file and not the object in memory.
    EXPECT_EQ(run("cfg:mergeNode('extra', {a = '1'}) cfg:remove('name') "
                  "return tostring(cfg:save()) .. tostring(g_configs.unload('/api.vkml'))"),
              "truetrue");
    EXPECT_EQ(run("local again = g_configs.load('/api.vkml') "
                  "return tostring(again:exists('name')) .. ' ' .. table.concat(again:getList('friends'), ',') .. ' ' .. "
                  "again:getNode('window').height .. ' ' .. again:getNode('extra').a"),
              "false ann,bob 20 1");
    EXPECT_EQ(run("return tostring(g_configs.get('/nothing.vkml'))"), "nil");
    testing::internal::GetCapturedStdout();
    // Lets go of the script's reference before TearDown() terminates the configs.
    run("cfg = nil");
}

TEST_F(LuaFilesTest, ModuleRows)
{
    // The assignment in @onLoad runs when the module is loaded and, because the module is
    // sandboxed, should land in its sandbox and not among the globals.
    write("modules/base/base.vkmod", "Module\n  name: base\n  author: me\n  version: 1.2\n  sandboxed: true\n"
                                     "  @onLoad: sandboxValue = 7\n");
    write("modules/user/user.vkmod", "Module\n  name: user\n  dependencies:\n    - base\n");
    testing::internal::CaptureStdout();
    // Discovering a module does not load it, and a module that is not loaded cannot be unloaded.
    // No website is given, so the answer is the text none.
    EXPECT_EQ(run("local m = g_modules.discoverModule('/modules/base/base.vkmod') g_modules.discoverModule('/modules/user/user.vkmod') "
                  "return m:getName() .. ' ' .. m:getAuthor() .. ' ' .. m:getVersion() .. ' ' .. m:getWebsite() .. ' ' .. "
                  "tostring(m:isLoaded()) .. tostring(m:canUnload()) .. tostring(m:isReloadble()) .. tostring(m:isSandboxed()) .. "
                  "' ' .. #g_modules.getModules()"),
              "base me 1.2 none falsefalsetruetrue 2");
    // Reading print through the sandbox finds the global function, while sandboxValue, written
    // inside it, stays nil outside.
    EXPECT_EQ(run("local base = g_modules.getModule('base') local loaded = base:load() "
                  "local sandbox = base:getSandbox() "
                  "return tostring(loaded) .. ' ' .. tostring(base:canUnload()) .. ' ' .. sandbox.sandboxValue .. ' ' .. "
                  "tostring(sandbox.print == print) .. ' ' .. tostring(sandboxValue)"),
              "true true 7 true nil");
    // While user is loaded, base can be neither unloaded nor reloaded because user depends on it;
    // user itself has no dependents and reloads.
    EXPECT_EQ(run("g_modules.getModule('user'):load() local base = g_modules.getModule('base') "
                  "return tostring(base:canUnload()) .. tostring(base:canReload()) .. tostring(g_modules.getModule('user'):reload())"),
              "falsefalsetrue");
    EXPECT_THAT(run("return Module.getSandbox(nil)"),
                HasSubstr("failed to call a member function because the passed object is nil"));
    EXPECT_EQ(run("return tostring(g_modules.getModule('nobody'))"), "nil");
    testing::internal::GetCapturedStdout();
}
