/*
 * Gives the update tests their downloads, their signatures and a way to cut an update short. The
 * manager looks downloads up in m_downloads at each request, so a test can sign a set of files
 * first and then change or remove entries.
 */
#include "update_fixture.h"

#include <csignal>

#include <fcntl.h>
#include <physfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <framework/core/installjournal.h>

#include "plaindecoder.h"

void UpdateTest::SetUp()
{
    PhysFsTest::SetUp();
    m_resources.setDownloadLookup([this](const std::string& path) -> std::shared_ptr<const std::string> {
        // Names are stored without a leading slash, so a request for "/b.lua" finds "b.lua".
        const auto it = m_downloads.find(path.starts_with("/") ? path.substr(1) : path);
        return it == m_downloads.end() ? nullptr : std::make_shared<const std::string>(it->second);
    });
    m_resources.setUpdatePublicKey(m_signer.publicKeyHex());
}

void UpdateTest::offerSigned(const std::map<std::string, std::string>& files)
{
    for(const auto& [name, bytes] : files)
        m_downloads[name] = bytes;
    // Covers only the files of this call; entries left from an earlier call stay in the map but
    // are unlisted.
    const std::string manifest = UpdateSigner::manifest(files);
    m_downloads[updatesig::MANIFEST_NAME] = manifest;
    m_downloads[updatesig::SIGNATURE_NAME] = m_signer.sign(manifest);
}

void UpdateTest::runEncrypted()
{
    m_resources.setDataDecoder(std::make_shared<PlainDecoder>());
    testfs::writeFile(m_root.path() / "data" / "init.lua", "-- start");
    mount(m_root.path() / "data");
    m_resources.loadFile("/init.lua");
    ASSERT_TRUE(m_resources.isEncrypted());
    // The folder was needed only to set the flag, which stays set after the unmount.
    PHYSFS_unmount((m_root.path() / "data").c_str());
}

bool runsThroughUnlessStoppedAt(int step, const std::function<void()>& action)
{
    const pid_t child = fork();
    if(child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        int steps = 0;
        installjournal::setStepHook([&] {
            // Counts from 0: step 2 dies at the third change. SIGKILL cannot be caught, so no
            // clean-up runs.
            if(steps++ == step)
                raise(SIGKILL);
        });
        action();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return false;
    // Any other ending fails the test but still returns true, so a caller's loop over the steps
    // ends.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return true;
}
