/*
 * Checks which helper copy of a program launchNewerCopy starts from the preference directory,
 * which copies it refuses, and which files it deletes on the way. Each test plants shell scripts
 * with a chosen age, signature and exit status, calls m_resources, and then judges the outcome
 * from the files left on disk and the text on stdout. A script that ran leaves a file ending in
 * ".ran", so a refused copy can be told from one that started. The last tests go through
 * updateExecutable, which installs the copy that a later launch picks up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <physfs.h>

#include "update_fixture.h"

using ::testing::HasSubstr;
using testfs::readFile;
using testfs::writeFile;
namespace fs = std::filesystem;

namespace {

// The program "morvith" in a folder of its own; helper copies are shell scripts
// in the preference directory that leave a mark when they run.
class NewerCopy : public UpdateTest
{
protected:
    // The base set-up has to come first, since PHYSFS_getPrefDir works only once PhysicsFS is
    // initialised. The program keeps the default age of 100 hours, so a copy counts as newer when
    // its own age is below that.
    void SetUp() override
    {
        UpdateTest::SetUp();
        m_program = m_root.path() / "bin" / "morvith";
        makeHelper(m_program, 0);
        m_resources.setProgramPath(m_program);
        m_prefDir = PHYSFS_getPrefDir("Velda", "velda");
    }

    // An executable that marks its run and exits with the status; its age in hours before now.
    std::string makeHelper(const fs::path& path, int status, int hoursOld = 100)
    {
        // The shell puts the path it was started with into $0, so the mark lands beside the script
        // under the name that ran() looks for.
        const std::string script = "#!/bin/sh\ntouch \"$0.ran\"\nexit " + std::to_string(status) + "\n";
        writeFile(path, script);
        fs::permissions(path, fs::perms::owner_all);
        // Writing the file sets its time to now, so the age can only be set after writeFile.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hoursOld));
        return script;
    }

    // A helper copy with its manifest beside it, signed by the signer, listing
    // the copy under its own name unless another is given.
    void makeSignedCopy(const std::string& name, int hoursOld, const UpdateSigner& signer, int status = 0,
                        const std::string& listedAs = "")
    {
        const fs::path path = m_prefDir / name;
        // makeHelper writes the copy and returns its exact text, so the manifest describes the
        // very bytes on disk. A different listedAs changes only the listed name: the signature
        // still holds, and a refusal must then come from the name check.
        const std::string manifest =
            UpdateSigner::manifest({{listedAs.empty() ? name : listedAs, makeHelper(path, status, hoursOld)}});
        writeFile(updatesig::manifestBeside(path.string()), manifest);
        writeFile(updatesig::signatureBeside(path.string()), signer.sign(manifest));
    }

    bool ran(const std::string& name) const { return fs::exists(m_prefDir / (name + ".ran")); }
    bool present(const std::string& name) const { return fs::exists(m_prefDir / name); }

    fs::path m_program;
    fs::path m_prefDir;
};

TEST_F(NewerCopy, TheNewestSignedCopyStartsAndOlderCopiesGo)
{
    const UpdateSigner stranger;
    makeSignedCopy("morvith-100", 20, m_signer);
    // The capital letter is deliberate: names are matched without regard to case. At 10 hours this
    // is the newest copy that passes the checks, while the younger ones below each fail one of
    // them.
    makeSignedCopy("Morvith-200", 10, m_signer);
    makeSignedCopy("morvith-300", 5, stranger);          // signed by another key
    makeSignedCopy("morvith-350", 4, m_signer, 0, "modules/helper.sh"); // signed as a data file
    makeSignedCopy("morvith-360", 4, m_signer, 0, "other-360");         // signed as another program
    makeSignedCopy("morvith-370", 4, m_signer, 0, "bin/morvith-370.sh"); // another extension
    makeHelper(m_prefDir / "morvith-400", 0, 2);         // no manifest
    makeSignedCopy("other-500", 1, m_signer);             // another program
    makeSignedCopy("morvith-600.dat", 1, m_signer);       // another extension
    writeFile(m_prefDir / "morvith-700", "not executable"); // not a program

    std::string log;
    bool tookOver = false;
    // stdoutOf hands back the printed text, so the result of the call leaves the lambda through
    // the captured tookOver.
    log = stdoutOf([&] { tookOver = m_resources.launchNewerCopy("Velda", "velda"); });
    EXPECT_TRUE(tookOver);
    EXPECT_TRUE(ran("Morvith-200"));
    EXPECT_FALSE(ran("morvith-300") || ran("morvith-400") || ran("other-500") || ran("morvith-600.dat"));
    EXPECT_FALSE(ran("morvith-350") || ran("morvith-360") || ran("morvith-370"));
    EXPECT_THAT(log, HasSubstr("morvith-300 is not started: bad signature of update.manifest"));
    for(const char* copy : {"morvith-350", "morvith-360", "morvith-370"})
        EXPECT_THAT(log, HasSubstr(std::string(copy) + " is not started: the copy is not listed under its program's name"));
    EXPECT_THAT(log, HasSubstr("morvith-400 is not started: update.manifest is missing"));

    EXPECT_TRUE(present("Morvith-200") && present("Morvith-200.manifest") && present("Morvith-200.manifest.sig"));
    // An outdated copy is deleted together with its manifest and signature, and refused copies go
    // as well.
    EXPECT_FALSE(present("morvith-100") || present("morvith-100.manifest") || present("morvith-100.manifest.sig"));
    EXPECT_FALSE(present("morvith-300") || present("morvith-400"));
    // Files that do not count as copies of this program, by name, extension or missing execute
    // permission, must survive the clean-up.
    EXPECT_TRUE(present("other-500") && present("morvith-600.dat") && present("morvith-700"));
}

TEST_F(NewerCopy, NoCopyTakesOverWhenNoneIsNewerSignedOrSucceeds)
{
    // At 200 hours against the program's 100, the copy is deleted without being started, although
    // its signature is good.
    makeSignedCopy("morvith-50", 200, m_signer); // older than the program
    EXPECT_FALSE(m_resources.launchNewerCopy("Velda", "velda"));
    EXPECT_FALSE(ran("morvith-50"));
    EXPECT_FALSE(present("morvith-50"));

    // The copy does start and leaves its mark, but its exit status 3 makes the call return false,
    // so the running program carries on.
    makeSignedCopy("morvith-60", 1, m_signer, 3); // fails at start
    EXPECT_FALSE(m_resources.launchNewerCopy("Velda", "velda"));
    EXPECT_TRUE(ran("morvith-60"));

    makeSignedCopy("morvith-70", 1, m_signer);
    m_resources.setUpdatePublicKey("");
    EXPECT_FALSE(m_resources.launchNewerCopy("Velda", "velda"));
    EXPECT_FALSE(ran("morvith-70"));
}

TEST_F(NewerCopy, AProgramBesideItsDataNeverRelaunches)
{
    // The copy is newer and properly signed, so only the init.lua beside the program can hold it
    // back. It is not deleted either, which shows that the clean-up is skipped too.
    makeSignedCopy("morvith-100", 1, m_signer);
    writeFile(m_program.parent_path() / "init.lua", "");
    EXPECT_FALSE(m_resources.launchNewerCopy("Velda", "velda"));
    EXPECT_FALSE(ran("morvith-100"));
    EXPECT_TRUE(present("morvith-100"));
}

TEST_F(NewerCopy, AnInstalledProgramCopyIsTheOneTheNextStartRuns)
{
    ASSERT_TRUE(m_resources.setupWriteDir("Velda", "velda"));
    const std::string program = "#!/bin/sh\ntouch \"$0.ran\"\n";
    offerSigned({{"morvith-update", program}});
    m_resources.updateExecutable("/morvith-update");

    fs::path copy;
    // The installed name has a suffix the test does not know, so the copy is found as the entry
    // without an extension; a manifest and its signature have one.
    for(const auto& entry : fs::directory_iterator(m_prefDir))
        if(entry.path().extension().empty())
            copy = entry.path();
    ASSERT_FALSE(copy.empty());
    EXPECT_THAT(copy.filename().string(), ::testing::StartsWith("morvith-"));
    EXPECT_EQ(readFile(copy), program);
    EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0755));

    // The copy was written just now and is thus newer than the 100-hour-old program. Its script
    // has no exit line and ends with the status of touch, 0 on success.
    EXPECT_TRUE(m_resources.launchNewerCopy("Velda", "velda"));
    EXPECT_TRUE(fs::exists(copy.string() + ".ran"));
}

TEST_F(NewerCopy, AnUnsignedProgramIsNotInstalled)
{
    ASSERT_TRUE(m_resources.setupWriteDir("Velda", "velda"));
    offerSigned({{"morvith-update", "program"}});
    // The bytes change after the manifest was signed, so the signature stays good and only the
    // hash comparison can refuse the program.
    m_downloads["morvith-update"] = "other program";
    const std::string log = stdoutOf([&] { m_resources.updateExecutable("morvith-update"); });
    EXPECT_THAT(log, HasSubstr("Update refused, nothing installed: morvith-update does not match its hash"));
    EXPECT_TRUE(fs::is_empty(m_prefDir));

    // A leading slash is not the reason for this failure, since "/morvith-update" is accepted in
    // the test above.
    EXPECT_DEATH(m_resources.updateExecutable("/a"), "Invalid executable name");
    EXPECT_DEATH(m_resources.updateExecutable("missing"), "Cannot find executable: missing in downloads");
}

} // namespace
