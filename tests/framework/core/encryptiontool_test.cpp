/*
 * Runs the data file encryption over a small package tree and checks the files and the log it
 * leaves behind. The encryption calls take an argument string but no path, so the fixture makes
 * its temporary folder the current directory first. The Adler-32 of the argument is the mask a
 * file should open under, and open() decrypts each result with the library's own decryptBuffer to
 * compare the mask learnt. Files that must stay untouched are compared as raw bytes, and
 * encryption.log shows what was done to each path.
 */
#include <framework/core/encryption.h>
#include <framework/core/encryptiontool.h>
#include <framework/core/resourcemanager.h>
#include <framework/stdext/math.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// A package tree in a temporary folder that is the current directory while the test runs.
class EncryptionTool : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so it needs a writable string.
        std::string name = (fs::temp_directory_path() / "encryption_tool_XXXXXX").string();
        dir = mkdtemp(name.data());
        // Saved before the change of directory, because TearDown has to return there.
        previous = fs::current_path();
        fs::current_path(dir);
        write("init.lua", "APP_NAME = 'tool'\n");
        write("data/a.lua", "return 1 + 2\n");
        write("data/sub/b.otui", "Window < UIWindow\n  size: 10 10\n");
        // The open brackets keep this script from compiling, which exercises the fallback to
        // encrypted source.
        write("layouts/broken.lua", "return (((\n");
        write("mods/empty.txt", "");
        // Lies under modules like bot.lua below, but must be left as it is.
        write("modules/game_bot/default_config/x.lua", "kept = true\n");
        write("modules/game_bot/bot.lua", "bot = true\n");
        write("notlisted/c.lua", "return 0\n");
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process is not left in a directory that is
        // gone.
        fs::current_path(previous);
        fs::remove_all(dir);
    }

    static void write(const std::string& path, const std::string& content)
    {
        // A bare name such as init.lua has an empty parent path, so "." stands in for it.
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::map<std::string, std::string> snapshot() const
    {
        // The log is left out because a run adds to it even when no file changes.
        std::map<std::string, std::string> files;
        for(const auto& entry : fs::recursive_directory_iterator("."))
            if(entry.is_regular_file() && entry.path().filename() != "encryption.log")
                files[entry.path().generic_string()] = read(entry.path().string());
        return files;
    }
    // The plain bytes of an ENC3 file; fails the test when it does not open under mask.
    static std::string open(const std::string& path, uint32_t mask)
    {
        std::string buffer = read(path);
        EXPECT_EQ(buffer.substr(0, 4), "ENC3") << path;
        // decryptBuffer turns buffer into the plain bytes and stores the mask here. The checks are
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        std::atomic<uint32_t> learnt{0};
        EXPECT_TRUE(DataEncryption::decryptBuffer(buffer, learnt)) << path;
        EXPECT_EQ(learnt.load(), mask) << path;
        return buffer;
    }

    fs::path dir, previous;
};

} // namespace

TEST_F(EncryptionTool, EncryptsTreeWithBytecodeAndMask)
{
    const std::string argument = "secret";
    const uint32_t mask = stdext::adler32(argument.data(), argument.size());
    DataEncryption::encryptDataFiles(argument);

    EXPECT_EQ(open("init.lua", mask), "APP_NAME = 'tool'\n") << "init.lua stays source";
    // ESC, L, J is the header of LuaJIT bytecode; the rest of the dump is not compared.
    EXPECT_EQ(open("data/a.lua", mask).substr(0, 3), "\x1bLJ");
    EXPECT_EQ(open("modules/game_bot/bot.lua", mask).substr(0, 3), "\x1bLJ");
    EXPECT_EQ(open("data/sub/b.otui", mask), "Window < UIWindow\n  size: 10 10\n");
    EXPECT_EQ(open("layouts/broken.lua", mask), "return (((\n");
    EXPECT_EQ(open("mods/empty.txt", mask), "") << "empty files are encrypted too";
    EXPECT_EQ(read("modules/game_bot/default_config/x.lua"), "kept = true\n");
    EXPECT_EQ(read("notlisted/c.lua"), "return 0\n");

    const std::string log = read("encryption.log");
    for(const char* line : {"----------------------\n", "data/a.lua - lua bytecode encrypted\n", "data/a.lua - encrypted\n",
                            "init.lua - encrypted\n", "layouts/broken.lua - lua but not bytecode encrypted\n",
                            "mods/empty.txt - encrypted\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    // Both bytecode messages start with "lua", so this rules out either of them for init.lua.
    EXPECT_EQ(log.find("init.lua - lua"), std::string::npos);
    EXPECT_EQ(log.find("default_config"), std::string::npos);

    // A second run finds everything encrypted and says nothing about it.
    const auto before = snapshot();
    DataEncryption::encryptDataFiles(argument);
    EXPECT_EQ(snapshot(), before);
    // The log is appended to, so what follows the first run's length belongs to the second run: an
    // opening line and the separator, with no file named.
    const std::string secondRun = read("encryption.log").substr(log.size());
    EXPECT_TRUE(std::regex_match(secondRun, std::regex("---- log opened [^\n]* ----\n----------------------\n"))) << secondRun;
}

TEST_F(EncryptionTool, AndroidKeepsScriptsAsSourceWithoutMask)
{
    DataEncryption::encryptDataFiles("build-android");
    // The argument still supplies the mask; 13 is the length of "build-android".
    const uint32_t mask = stdext::adler32("build-android", 13);
    EXPECT_EQ(open("data/a.lua", mask), "return 1 + 2\n");
    EXPECT_EQ(read("encryption.log").find("bytecode"), std::string::npos);

    write("data/new.lua", "return 3\n");
    // Compiles the new script to bytecode under mask 0, so the android choice does not outlast its
    // own call.
    g_resources.encrypt("");
    EXPECT_EQ(open("data/new.lua", 0).substr(0, 3), "\x1bLJ");
}

TEST_F(EncryptionTool, UnwritableFileIsReported)
{
    // Past the file size limit the write fails, also for a privileged user.
    std::mt19937 random(3);
    std::string big(200000, '\0');
    for(char& c : big)
        c = char(random());
    // Must be written before the limit is lowered, or this 200000-byte write would fail itself.
    write("data/big.bin", big);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit changes; the hard one is kept, so the old value can be restored without
    // privileges.
    rlimit limited = old;
    limited.rlim_cur = 100000;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    DataEncryption::encryptDataFiles("");
    // The limit holds for the whole process, so it is lifted before anything else is done.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    const std::string log = read("encryption.log");
    EXPECT_NE(log.find("ERROR: data/big.bin - unable to write the encrypted file"), std::string::npos) << log;
    EXPECT_EQ(log.find("data/big.bin - encrypted"), std::string::npos);
    // One failed file does not cost the others: small files still fit under the limit.
    EXPECT_NE(log.find("data/a.lua - encrypted"), std::string::npos);
}
