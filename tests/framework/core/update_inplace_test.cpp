/*
 * Tests updates that replace files directly under the current directory. SetUp switches the
 * manager to that mode and lays down old files; each test then offers signed downloads, installs
 * them and compares the disk with what it was. A refusal found while checking the signature,
 * manifest and names sets refused and logs its reason, while a failure to fetch or write a file is
 * returned in errors. Either way nothing may be installed, which most tests prove by comparing the
 * whole tree before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include <sys/resource.h>

#include "update_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testfs::readFile;
using testfs::writeFile;

namespace {

class InPlaceUpdate : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        runEncrypted();
        writeFile(m_cwd / "modules" / "a.lua", "old a");
        writeFile(m_cwd / "b.lua", "old b");
    }

    // Every file and folder under the test's root, files with their bytes.
    std::map<std::filesystem::path, std::string> tree() const
    {
        // Comparing two of these maps shows added, removed and changed files as well as stray
        // folders. Permissions and times are not part of it.
        std::map<std::filesystem::path, std::string> entries;
        for(const auto& entry : std::filesystem::recursive_directory_iterator(m_root.path()))
            entries[entry.path()] = entry.is_regular_file() ? readFile(entry.path()) : "(folder)";
        return entries;
    }

    // Looks under the whole root and takes any ".tmp" file for a leftover, so a test that has such
    // files of its own cannot use it.
    bool leftTmpFiles() const
    {
        for(const auto& entry : std::filesystem::recursive_directory_iterator(m_root.path()))
            if(entry.path().extension() == ".tmp" || entry.path().filename().string().starts_with("update.journal"))
                return true;
        return false;
    }
};

TEST_F(InPlaceUpdate, ReplacesTheListedFilesThroughTmpFiles)
{
    // Covers a file in an existing folder, one at the top, and files whose folders, one level or
    // two, must first be created.
    offerSigned(
        {{"modules/a.lua", "new a"}, {"b.lua", "new b"}, {"modules/fresh/c.lua", "new c"}, {"n1/n2/d.lua", "new d"}});
    // Spellings of one name install it once.
    const UpdateOutcome outcome = m_resources.installInPlace(
        {"/modules/a.lua", "modules//a.lua", "b.lua", "/b.lua", "./b.lua", "/modules/fresh/c.lua", "n1/n2/d.lua"});
    EXPECT_TRUE(outcome.errors.empty());
    // The outcome names each file once, in its normalised spelling and in sorted order.
    EXPECT_THAT(outcome.installed, ElementsAre("b.lua", "modules/a.lua", "modules/fresh/c.lua", "n1/n2/d.lua"));
    EXPECT_EQ(readFile(m_cwd / "modules" / "a.lua"), "new a");
    EXPECT_EQ(readFile(m_cwd / "b.lua"), "new b");
    EXPECT_EQ(readFile(m_cwd / "modules" / "fresh" / "c.lua"), "new c");
    EXPECT_EQ(readFile(m_cwd / "n1" / "n2" / "d.lua"), "new d");
    EXPECT_FALSE(leftTmpFiles());

    // The checksums of an in-place install walk the current directory.
    const auto checksums = m_resources.filesChecksums();
    // The keys have a leading slash, while fileChecksum takes the path relative to the current
    // directory.
    EXPECT_EQ(checksums.at("/b.lua"), m_resources.fileChecksum("b.lua"));
    EXPECT_EQ(checksums.count("/modules/fresh/c.lua"), 1u);
}

TEST_F(InPlaceUpdate, AMissingDownloadEndsTheWritePhaseAndTheProgram)
{
    writeFile(m_cwd / "a.lua", "old a");
    // b.lua is requested below but neither offered nor listed in the manifest. The files around it
    // are good, so they show that one missing download holds all of them back.
    offerSigned({{"a.lua", "new a"}, {"a/fresh.lua", "new fresh"}, {"c.lua", "new c"}});
    const auto before = tree();
    const UpdateOutcome outcome = m_resources.installInPlace({"a.lua", "a/fresh.lua", "b.lua", "c.lua"});
    EXPECT_THAT(outcome.errors, ElementsAre("Download file not found - b.lua"));
    EXPECT_TRUE(outcome.installed.empty());
    // This includes the folder "a", which a/fresh.lua would need: it must not stay behind either.
    EXPECT_EQ(tree(), before);

    // What installInPlace returns as an error is fatal in updateData. The death happens in a child
    // process, but that child works on the same disk, so the comparison after it still counts.
    EXPECT_DEATH(m_resources.updateData({"a.lua", "b.lua"}, false), "Download file not found - b.lua");
    EXPECT_EQ(tree(), before);
}

TEST_F(InPlaceUpdate, AFileThatCannotBeWrittenInstallsNothing)
{
    writeFile(m_cwd / "a.lua", "old a");
    struct Case
    {
        const char* what;
        std::string blocked;
        std::string error;
    };
    const Case cases[] = {
        // "b.lua" is a file, so no folder can hold the tmp file.
        {"open", "b.lua/x.lua", "Failed to open file for update - b.lua/x.lua"},
        // Writes past the file-size limit fail (EFBIG) once the signal is ignored.
        {"write", "b.lua", "Failed to write file for update - b.lua"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_downloads.clear();
        // The blocked file sorts between two good ones, so the failure comes with work before and
        // after it. Its 100000 bytes are far over the 4096 set below, while the other files stay
        // well under.
        offerSigned({{"a.lua", "new a"}, {c.blocked, std::string(100000, 'x')}, {"c.lua", "new c"}});
        const auto before = tree();

        // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
        // installer can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without privileges.
        limited.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &limited);
        const UpdateOutcome outcome = m_resources.installInPlace({"a.lua", c.blocked, "c.lua"});
        // Restored before the expectations, because the limit holds for every file the process
        // writes, including a redirected test log.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_THAT(outcome.errors, ElementsAre(c.error));
        EXPECT_TRUE(outcome.installed.empty());
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(InPlaceUpdate, NamesTheInstallCannotWriteAreRefusedAtVerification)
{
    // One byte more than the 255 a part may have.
    const std::string part256(256, 'n');
    const std::string deep = std::string(200, 'd') + "/";
    std::string longPath;
    // Each round adds 201 bytes: 20 rounds give 4020, so a 21st follows and makes 4221, and
    // "x.lua" brings the path to 4226. Every part is at most 200 bytes, so only the total length
    // is at fault.
    while(longPath.size() <= 4095)
        longPath += deep;
    longPath += "x.lua";
    struct Case
    {
        std::string name;
        std::string error; // what the refusal says after "update.manifest names "
    };
    // Names that leave the folder are quoted as they were written, while "./update.journal.tmp" is
    // reported without its "./". A backslash or colon is refused wherever it stands, even in a
    // name such as "m\a.lua" that would stay inside the folder.
    const Case cases[] = {
        {"../escape.lua", "../escape.lua, outside its folder (line 1)"},
        {"//abs.lua", "//abs.lua, outside its folder (line 1)"},
        {"mods/../../escape.lua", "mods/../../escape.lua, outside its folder (line 1)"},
        {"..", ".., outside its folder (line 1)"},
        {"a\\..\\..\\escape.lua", "a\\..\\..\\escape.lua, which cannot be installed: it has a \"\\\" (line 1)"},
        {"m\\a.lua", "m\\a.lua, which cannot be installed: it has a \"\\\" (line 1)"},
        {"c:escape.lua", "c:escape.lua, which cannot be installed: it has a \":\" (line 1)"},
        {"a.lua:", "a.lua:, which cannot be installed: it has a \":\" (line 1)"},
        {"update.journal",
         "update.journal, which cannot be installed: names starting with \"update.journal\" are the updater's own (line 1)"},
        {"./update.journal.tmp", "update.journal.tmp, which cannot be installed: names starting with \"update.journal\" are "
                                 "the updater's own (line 1)"},
        {"m/update.journal.0/a.lua", "m/update.journal.0/a.lua, which cannot be installed: names starting with "
                                     "\"update.journal\" are the updater's own (line 1)"},
        {"m/" + part256, "m/" + part256 +
                             ", which cannot be installed: a part of it is 256 bytes long, more than the 255 a file name "
                             "can have (line 1)"},
        {longPath, longPath + ", which cannot be installed: it is " + std::to_string(longPath.size()) +
                       " bytes long, more than the 4095 a path can have (line 1)"},
    };
    for(const Case& c : cases) {
        // Shortened for the trace, since one of the names is over 4000 bytes long.
        SCOPED_TRACE(c.name.substr(0, 80));
        m_downloads.clear();
        offerSigned({{c.name, "evil"}});
        const auto before = tree();
        UpdateOutcome outcome;
        const std::string log = stdoutOf([&] { outcome = m_resources.installInPlace({c.name}); });
        EXPECT_TRUE(outcome.refused);
        EXPECT_THAT(log, HasSubstr("ERROR: Update refused, nothing installed: update.manifest names " + c.error + "\n"));
        EXPECT_TRUE(outcome.errors.empty());
        EXPECT_EQ(tree(), before);
        // Through updateData a refusal is no fatal error.
        stdoutOf([&] { m_resources.updateData({c.name}, false); });
        EXPECT_EQ(tree(), before);
    }
    // Control characters, NUL among them, never get past the manifest.
    m_downloads.clear();
    // The length is given because the literal would otherwise end at the NUL and offer a file
    // called "nul", a valid name.
    offerSigned({{std::string("nul\0.lua", 8), "evil"}});
    EXPECT_TRUE(m_resources.installInPlace({std::string("nul\0.lua", 8)}).refused);
    EXPECT_FALSE(std::filesystem::exists(m_root.path() / "escape.lua"));
    // tree() sees only what lies under the test's root, so a write to the file system's root needs
    // a check of its own.
    EXPECT_FALSE(std::filesystem::exists("/abs.lua"));
    EXPECT_FALSE(std::filesystem::exists(m_cwd / "update.journal"));
}

// The temporary names are short and of the updater's own: the longest names
// install, and names a manifest may list, as "a.lua.tmp" is, are never touched
// unless listed.
TEST_F(InPlaceUpdate, LongNamesAndNamesEndingInTmpInstallAsListed)
{
    // The name an updater would pick if it simply added ".tmp" to user.lua. It is not listed
    // below, so its content has to survive.
    writeFile(m_cwd / "user.lua.tmp", "the user's");
    // 255 is the longest name allowed. 252 is allowed as well, but with ".tmp" added it would
    // reach 256, so a temporary name derived from it could not be created.
    for(const size_t length : {size_t(252), size_t(255)}) {
        const std::string name = "modules/" + std::string(length - 4, 'l') + ".lua";
        SCOPED_TRACE(length);
        m_downloads.clear();
        // a.lua and a.lua.tmp are both listed, so writing the one must not pass through the name
        // of the other.
        offerSigned({{name, "long"}, {"user.lua", "new user"}, {"a.lua", "new a"}, {"a.lua.tmp", "new a.lua.tmp"}});
        const UpdateOutcome outcome = m_resources.installInPlace({name, "user.lua", "a.lua", "a.lua.tmp"});
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(outcome.errors.empty()) << outcome.errors.front();
        EXPECT_EQ(readFile(m_cwd / name), "long");
        EXPECT_EQ(readFile(m_cwd / "a.lua"), "new a");
        EXPECT_EQ(readFile(m_cwd / "a.lua.tmp"), "new a.lua.tmp");
        EXPECT_EQ(readFile(m_cwd / "user.lua"), "new user");
        EXPECT_EQ(readFile(m_cwd / "user.lua.tmp"), "the user's") << "not the update's to remove";
    }
}

// Both would half-install: the other files land and one fails.
TEST_F(InPlaceUpdate, AFileThatIsAlsoAFolderIsRefusedBeforeAnythingIsWritten)
{
    // Creates dir.lua as a folder with a file in it, so that the second case collides with the
    // disk and not with its own manifest.
    writeFile(m_cwd / "dir.lua" / "inside", "kept");
    struct Case
    {
        std::map<std::string, std::string> update;
        std::string error;
    };
    const Case cases[] = {
        {{{"b.lua", "new b"}, {"m", "new m"}, {"m/x.lua", "new x"}},
         "update.manifest names m as a file (line 2) and as the folder of m/x.lua (line 3)"},
        {{{"b.lua", "new b"}, {"dir.lua", "new dir"}, {"z.lua", "new z"}}, "dir.lua is a folder in the data folder"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        m_downloads.clear();
        offerSigned(c.update);
        std::set<std::string> names;
        for(const auto& [name, bytes] : c.update)
            names.insert(name);
        const auto before = tree();
        UpdateOutcome outcome;
        const std::string log = stdoutOf([&] { outcome = m_resources.installInPlace(names); });
        EXPECT_TRUE(outcome.refused);
        EXPECT_TRUE(outcome.installed.empty());
        EXPECT_TRUE(outcome.errors.empty());
        EXPECT_THAT(log, HasSubstr("ERROR: Update refused, nothing installed: " + c.error + "\n"));
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(InPlaceUpdate, TheProgramIsReplacedBesideItself)
{
    m_resources.setProgramPath(m_root.path() / "bin" / "morvith");
    writeFile(m_cwd / "morvith", "old program");
    // The download has another name than the program. The new bytes must end up under the name
    // taken from the program path.
    offerSigned({{"morvith-next", "new program"}});
    m_resources.updateExecutable("/morvith-next");
    EXPECT_EQ(readFile(m_cwd / "morvith"), "new program");
    // The mode is checked because a program replaced without execute permission could not be
    // started again.
    EXPECT_EQ(std::filesystem::status(m_cwd / "morvith").permissions(), std::filesystem::perms(0755));
    EXPECT_FALSE(leftTmpFiles());
}

TEST_F(InPlaceUpdate, ABadSignatureInstallsNothing)
{
    const std::map<std::string, std::string> update{{"b.lua", "new b"}, {"modules/a.lua", "new a"}};
    // A second signer with a key of its own: its signatures are well formed but do not match the
    // public key the manager holds.
    const UpdateSigner stranger;
    const std::string manifest = UpdateSigner::manifest(update);
    // Well-formed and signed: only its size refuses it.
    std::string huge = manifest;
    // Whole lines are added until the limit is passed. The number in each name keeps the lines
    // distinct, so neither a malformed line nor a repeated name can be the reason.
    for(int line = 0; huge.size() <= updatesig::MAX_MANIFEST_SIZE; ++line)
        huge += UpdateSigner::manifest({{"pad/" + std::to_string(line), ""}});
    struct Case
    {
        const char* what;
        // Runs after a good update has been offered and spoils one thing in it.
        std::function<void()> spoil;
        std::string reason;
    };
    // Signs the changed text again with the right key. Without that, the altered manifests would
    // all stop at "bad signature" and their content would never be judged.
    const auto signManifest = [&](const std::string& text) {
        m_downloads[updatesig::MANIFEST_NAME] = text;
        m_downloads[updatesig::SIGNATURE_NAME] = m_signer.sign(text);
    };
    const Case cases[] = {
        {"no key", [&] { m_resources.setUpdatePublicKey(""); }, "no update public key is set"},
        {"bad key", [&] { m_resources.setUpdatePublicKey("00ff"); }, "the update public key is not 64 hexadecimal digits"},
        {"no manifest", [&] { m_downloads.erase(updatesig::MANIFEST_NAME); }, "update.manifest is missing"},
        {"no signature", [&] { m_downloads.erase(updatesig::SIGNATURE_NAME); }, "update.manifest.sig is missing"},
        {"foreign key", [&] { m_downloads[updatesig::SIGNATURE_NAME] = stranger.sign(manifest); }, "bad signature of update.manifest"},
        {"empty signature", [&] { m_downloads[updatesig::SIGNATURE_NAME] = ""; },
         "update.manifest.sig is 0 bytes, not 64"},
        {"short signature", [&] { m_downloads[updatesig::SIGNATURE_NAME].pop_back(); },
         "update.manifest.sig is 63 bytes, not 64"},
        {"long signature", [&] { m_downloads[updatesig::SIGNATURE_NAME] += '\0'; },
         "update.manifest.sig is 65 bytes, not 64"},
        {"huge manifest", [&] { signManifest(huge); },
         "update.manifest is " + std::to_string(huge.size()) + " bytes, more than the 8388608 allowed"},
        {"edited manifest", [&] { m_downloads[updatesig::MANIFEST_NAME] += "\n"; }, "bad signature of update.manifest"},
        {"edited file", [&] { m_downloads["b.lua"] = "evil b"; }, "b.lua does not match its hash in update.manifest"},
        {"unlisted file", [&] { signManifest(UpdateSigner::manifest({{"b.lua", "new b"}})); },
         "modules/a.lua is not listed in update.manifest"},
        {"malformed manifest", [&] { signManifest(manifest + "not a hash line\n"); }, "update.manifest is malformed at line 3"},
        // "/b.lua" and "b.lua" are one file: two hashes for it would make the last line win.
        {"a name listed twice", [&] { signManifest(manifest + UpdateSigner::manifest({{"/b.lua", "evil b"}})); },
         "update.manifest names b.lua twice (line 3)"},
        {"a name listed twice, once with \".\"",
         [&] { signManifest(manifest + UpdateSigner::manifest({{"./b.lua", "evil b"}})); },
         "update.manifest names b.lua twice (line 3)"},
        {"a name listed twice, once with \"//\"",
         [&] { signManifest(manifest + UpdateSigner::manifest({{"modules//a.lua", "evil a"}})); },
         "update.manifest names modules/a.lua twice (line 3)"},
        // CRLF line ends would install "b.lua\r".
        {"a control character",
         [&] {
             // Puts a carriage return before every line feed and keeps the other characters, so
             // each name would end in "\r".
             std::string crlf;
             for(const char c : manifest)
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             signManifest(crlf);
         },
         "update.manifest has a control character in the name at line 1"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases replace the key, so it is set again for each case; otherwise all
        // later ones would fail for the key and not for their own reason.
        m_resources.setUpdatePublicKey(m_signer.publicKeyHex());
        m_downloads.clear();
        offerSigned(update);
        c.spoil();
        UpdateOutcome outcome;
        // Two files are requested though some cases spoil only one of them, as with the edited
        // b.lua. The other one is good and must be held back too.
        const std::string log = stdoutOf([&] { outcome = m_resources.installInPlace({"b.lua", "/modules/a.lua"}); });
        EXPECT_TRUE(outcome.refused);
        EXPECT_TRUE(outcome.installed.empty());
        // Comparing the reason, and not just the refusal, shows that the intended check was the
        // one that stopped the update.
        EXPECT_THAT(log, HasSubstr("ERROR: Update refused, nothing installed: " + c.reason));
        EXPECT_EQ(readFile(m_cwd / "b.lua"), "old b");
        EXPECT_EQ(readFile(m_cwd / "modules" / "a.lua"), "old a");
        EXPECT_FALSE(leftTmpFiles());
    }
}

} // namespace
