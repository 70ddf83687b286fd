/*
 * Tests loading and running Lua code from files, strings and bytecode. The fixture writes scripts
 * into a temporary folder, mounts it with PhysicsFS as the root of the search path and runs them
 * by virtual path, so name resolution, require and dofile work as they do on mounted game files.
 * Results come back as text, with load failures marked apart from errors raised while running.
 * Further tests cover the signed manifest that decides whether downloaded scripts may run, and the
 * logging of safeRunScript.
 */
#include "luatest.h"
#include "support/signeddownloads.h"

#include <framework/core/resourcemanager.h>

#include <filesystem>
#include <map>
#include <fstream>

#include <physfs.h>
#include <unistd.h>
#include "support/luarun.h"

namespace {

// Scripts in a temporary folder mounted as the root of the search path.
class LuaScripts : public LuaTest
{
protected:
    // The process id in the folder name keeps test processes running at once apart, and the folder
    // is emptied first in case an earlier process had the same id. The mount needs PHYSFS_init
    // before it and an existing folder.
    void SetUp() override
    {
        LuaTest::SetUp();
        m_root = std::filesystem::temp_directory_path() / ("vk-lua-scripts-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_mount(m_root.c_str(), nullptr, 0));
        luaInterface.bindGlobalFunction("source_path", [] { return luaInterface.getCurrentSourcePath(); });
    }

    // PhysicsFS is shut down before the folder is deleted, so the mount is gone before its files
    // are.
    void TearDown() override
    {
        PHYSFS_deinit();
        std::filesystem::remove_all(m_root);
        LuaTest::TearDown();
    }

    // The path must be relative, because joining an absolute one would replace m_root and write
    // outside the folder. Binary mode keeps bytecode unchanged, and the temporary stream closes at
    // the end of its statement, so the file is complete before a script is loaded.
    void put(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path, std::ios::binary) << text;
    }

    // Loads and runs a script; tostring() of its first result or the error text.
    std::string runScript(const std::string& fileName)
    {
        // Only loading is inside the try block. A syntax error or missing file thus gets the
        // thrown: prefix, while an error raised by the running script comes back from
        // callLoadedChunk.
        try {
            luaInterface.loadScript(fileName);
        } catch(const stdext::exception& e) {
            return std::string("thrown: ") + e.what();
        }
        return callLoadedChunk();
    }

    // The function passed in has to return normally, since the capture ends only after it.
    template<class F>
    static std::string logOf(F f)
    {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path m_root;
};

// Run as a script, this returns the chunk name Lua recorded for it, which for files is an @
// followed by the resolved path.
const std::string sourceOfChunk = "return debug.getinfo(1, 'S').source";

} // namespace

TEST_F(LuaScripts, RelativeNamesGetTheRunningScriptsDirectoryAndLuaAppended)
{
    put("init.lua", sourceOfChunk);
    put("mods/a/main.lua", "return dofile('helper') .. ' ' .. source_path()");
    put("mods/a/helper.lua", sourceOfChunk);

    // With no script running, init resolves against the root. In main.lua the name helper resolves
    // against /mods/a, the directory that source_path reports. Once nothing runs, the current path
    // is empty, and a stack level that does not exist gives :0.
    EXPECT_EQ(runScript("init"), "@/init.lua");
    EXPECT_EQ(runScript("/mods/a/main.lua"), "@/mods/a/helper.lua /mods/a");
    EXPECT_EQ(luaInterface.getCurrentSourcePath(), "");
    EXPECT_EQ(luaInterface.getSource(100), ":0");
}

TEST_F(LuaScripts, RequireSearchesNextToTheRequiringScript)
{
    // Comparing the two results of require by identity shows that the second call returns the
    // cached table and does not run lib.lua again.
    put("mods/r/main.lua", "local lib = require('lib') return lib.name .. ' ' .. tostring(require('lib') == lib)");
    put("mods/r/lib.lua", "return {name = 'lib'}");
    put("mods/r/missing.lua", "return select(2, pcall(require, 'nothere'))");
    EXPECT_EQ(runScript("/mods/r/main.lua"), "lib true");

    const std::string missing = runScript("/mods/r/missing.lua");
    // Lua joins the messages of its searchers in the order they were tried, so the positions in
    // the text show that package.preload is asked before the program's own file search.
    const size_t preload = missing.find("no field package.preload['nothere']");
    const size_t ours = missing.find("\n\tunable to open file '/mods/r/nothere.lua'");
    ASSERT_NE(preload, std::string::npos) << missing;
    ASSERT_NE(ours, std::string::npos) << missing;
    EXPECT_LT(preload, ours);
}

TEST_F(LuaScripts, DofileAndLoadfileRaiseWhatFailed)
{
    // Counting with select shows that dofile passes on all three results of the script, not just
    // the first.
    put("mods/f/main.lua", "return select('#', dofile('three'))");
    put("mods/f/three.lua", "return 1, 2, 3");
    put("mods/f/errors.lua", "local ok1, e1 = pcall(dofile, 'nothere') local ok2, e2 = pcall(loadfile, 'nothere') "
                             "return tostring(ok1) .. tostring(ok2) .. ' ' .. tostring(e1 == e2) .. ' ' .. type(loadfile('three'))");
    put("mods/f/syntax.lua", "return +");
    EXPECT_EQ(runScript("/mods/f/main.lua"), "3");
    EXPECT_EQ(runScript("/mods/f/errors.lua"), "falsefalse true function");
    // rfind with position 0 can match only at the start, so this is a prefix test. The 1 after the
    // file name is the line of the syntax error.
    EXPECT_EQ(runScript("/mods/f/syntax").rfind("thrown: LUA ERROR: /mods/f/syntax.lua:1:", 0), 0u);
}

TEST_F(LuaScripts, DofilesRunsTheMatchingLuaFilesOfEveryFolderInOrder)
{
    // With recursion on and the filter x, a gives x0, sub gives x2 and the folder itself x1. The
    // filter drops y.lua, and x3.txt is left out because it is not a Lua file. Without the two
    // arguments, subfolders are skipped and y.lua runs too.
    put("mods/d/main.lua", "ran = {} dofiles('/mods/d/all', true, 'x') return table.concat(ran, ' ')");
    put("mods/d/all/x1.lua", "ran[#ran + 1] = 'x1'");
    put("mods/d/all/y.lua", "ran[#ran + 1] = 'y'");
    put("mods/d/all/sub/x2.lua", "ran[#ran + 1] = 'x2'");
    put("mods/d/all/sub/x3.txt", "ran[#ran + 1] = 'x3'");
    put("mods/d/all/a/x0.lua", "ran[#ran + 1] = 'x0'");
    put("mods/d/flat.lua", "ran = {} dofiles('/mods/d/all') return table.concat(ran, ' ')");
    EXPECT_EQ(runScript("/mods/d/main.lua"), "x0 x2 x1");
    EXPECT_EQ(runScript("/mods/d/flat.lua"), "x1 y");
    setGlobalNil("ran");
}

TEST_F(LuaScripts, SnippetsAndExpressionsLeaveNoGlobalsBehind)
{
    luaInterface.loadFunction("self.seen = true");
    EXPECT_TRUE(luaInterface.isFunction());
    luaInterface.newTable();
    // The copy is moved below the function, so the stack holds table, function, table. The call
    // consumes the function and its argument, and the remaining table is the one in which the
    // snippet set seen through self.
    luaInterface.pushValue(-1);
    luaInterface.insert(-3);
    luaInterface.call(1, 0);
    luaInterface.getField("seen");
    EXPECT_TRUE(luaInterface.popBoolean());
    luaInterface.pop();

    // Text that is already a function expression yields that function itself, with its own
    // parameter: 41 goes in and 42 comes out.
    luaInterface.loadFunction("function(a) return a + 1 end");
    luaInterface.pushInteger(41);
    luaInterface.call(1, 1);
    EXPECT_EQ(luaInterface.popValue<int>(), 42);

    luaInterface.evaluateExpression("1 + 2");
    EXPECT_EQ(luaInterface.popValue<int>(), 3);
    luaInterface.evaluateExpression("");
    EXPECT_TRUE(luaInterface.isNil());
    luaInterface.loadFunction("");
    EXPECT_TRUE(luaInterface.isNil());
    // isNil only looks at the top value, so the results of both empty texts are still on the stack
    // and are removed together.
    luaInterface.pop(2);
    EXPECT_EQ(run("return tostring(__func) .. tostring(__exp)"), "nilnil");
    EXPECT_THROW(luaInterface.evaluateExpression("1 +"), LuaException);
}

TEST_F(LuaScripts, BytecodeRunsOnlyFromTheProgramsFiles)
{
    // The chunk name is fixed at compile time, with backslashes turned into slashes. That is why
    // the script below reports /dir/file.lua although it is loaded from /mods/compiled.lua.
    const std::string bytecode = luaInterface.compileToBytecode(sourceOfChunk, "dir\\file.lua");
    ASSERT_FALSE(bytecode.empty());
    // Precompiled Lua chunks start with the escape byte, which sets them apart from source text.
    EXPECT_EQ(bytecode[0], '\x1b');
    EXPECT_EQ(luaInterface.compileToBytecode("return +", "bad.lua"), "");
    EXPECT_EQ(luaInterface.compileToBytecode(bytecode, "again.lua"), "");

    put("mods/compiled.lua", bytecode);
    EXPECT_EQ(runScript("/mods/compiled.lua"), "@/dir/file.lua");

    // Texts handed in by code load as source only.
    EXPECT_THROW(luaInterface.loadBuffer(bytecode, "=handed"), LuaException);
    // The bytes travel through a global, because pasted into the snippet's text they could end or
    // corrupt the string literal.
    luaInterface.pushString(bytecode);
    luaInterface.setGlobal("bytecode");
    EXPECT_EQ(run("return select(2, loadstring(bytecode))"), "attempt to load chunk with wrong mode");
    EXPECT_EQ(run("return select(2, load(bytecode, 'x', 'b'))"), "attempt to load chunk with wrong mode");
    EXPECT_EQ(run("return loadstring('return 5')()"), "5");
    setGlobalNil("bytecode");
}

TEST_F(LuaScripts, DownloadedScriptsAreRefused)
{
    SignedDownloads downloads(g_resources);
    // The file exists but sign() is not called, so no manifest covers it. The refusal names the
    // normalised path for the doubled slash as well. Through dofile it arrives as a Lua error, so
    // that check searches for the text instead of comparing the start.
    downloads.files["code.lua"] = "return 'downloaded'";
    put("mods/dl/main.lua", "return select(2, pcall(dofile, '/downloads/code'))");
    const std::string refused = std::string("thrown: unable to load '/downloads/code.lua': ") + SignedDownloads::refusal;
    EXPECT_EQ(runScript("/downloads/code.lua").rfind(refused, 0), 0u);
    EXPECT_EQ(runScript("//downloads/code.lua").rfind(refused, 0), 0u);
    EXPECT_NE(runScript("/mods/dl/main.lua").find(SignedDownloads::refusal), std::string::npos);
}

TEST_F(LuaScripts, DownloadedScriptsRunWhenTheSignedManifestCoversThem)
{
    SignedDownloads downloads(g_resources);
    downloads.files = {{"code.lua", "return 'downloaded'"}, {"other.lua", "return 'other'"}};
    // Only code.lua is listed, so other.lua stays refused beside it. Changing the text of code.lua
    // later without signing again leaves the old hash in the manifest, and the same name that ran
    // before now fails.
    downloads.sign({"code.lua"});

    EXPECT_EQ(runScript("/downloads/code.lua"), "downloaded");
    EXPECT_NE(runScript("/downloads/other.lua").find("other.lua is not listed in update.manifest"), std::string::npos);
    downloads.files["code.lua"] = "return 'tampered'";
    EXPECT_NE(runScript("/downloads/code.lua").find("code.lua does not match its hash"), std::string::npos);
}

TEST_F(LuaScripts, SafeRunScriptLogsFailures)
{
    put("ok.lua", "safeRan = true");
    put("bad.lua", "error('bad script')");
    EXPECT_TRUE(luaInterface.safeRunScript("ok.lua"));
    EXPECT_EQ(run("return safeRan"), "true");
    // The result starts as true, so the false checked below can only come from the call. The log
    // has to hold both the Lua error with its file and line and the message with the name as it
    // was passed in.
    bool result = true;
    const std::string log = logOf([&] { result = luaInterface.safeRunScript("bad.lua"); });
    EXPECT_FALSE(result);
    EXPECT_NE(log.find("Lua error: /bad.lua:1: bad script"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to load script 'bad.lua': LUA ERROR:"), std::string::npos) << log;
    EXPECT_FALSE(luaInterface.safeRunScript("nothere.lua"));
    setGlobalNil("safeRan");
}
