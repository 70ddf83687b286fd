/*
 * Hands the run over to a newer signed copy of the program from the preference folder and deletes
 * the other copies there. Candidates must match the program's base name and extension and be
 * executable; those newer than the best so far then have their signature checked. The winner is
 * started and watched for a few seconds. A false result means that no copy took over, so the
 * running program has to carry on itself.
 */
#include "resourcemanager.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <physfs.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <framework/stdext/format.h>

#include "latin1.h"
#include "logger.h"

extern char** environ;

namespace {

constexpr auto takeOverWait = std::chrono::seconds(5);
constexpr auto pollInterval = std::chrono::milliseconds(10);

// The name's stem up to its first "-", in lower case: what every copy of one program shares.
std::string baseOf(const std::filesystem::path& path)
{
    // "Game-12.bin" has the stem "Game-12" and gives "game"; without a "-" the whole stem is
    // taken.
    const std::string stem = path.stem().string();
    return latin1Lower(stem.substr(0, stem.find('-')));
}

std::string readWhole(const std::filesystem::path& path, bool& found)
{
    std::ifstream file(path, std::ios::binary);
    // Tells a file that cannot be opened from an empty one, as both give an empty string.
    found = bool(file);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A copy runs only when the signed manifest beside it lists its exact bytes
// under a name of this program: its own base and extension, as copies are
// named. Other files of the same update (data, another program) never start.
std::string signatureProblem(const std::filesystem::path& copy, const std::string& publicKey)
{
    bool hasManifest = false;
    bool hasSignature = false;
    bool hasCopy = false;
    const std::string manifest = readWhole(updatesig::manifestBeside(copy.string()), hasManifest);
    const std::string signature = readWhole(updatesig::signatureBeside(copy.string()), hasSignature);
    const std::string content = readWhole(copy, hasCopy);
    const auto verified = updatesig::SignedManifest::verify(hasManifest ? &manifest : nullptr,
                                                            hasSignature ? &signature : nullptr, publicKey);
    if(!verified.valid())
        return verified.error();
    const auto names = hasCopy ? verified.namesListing(content) : std::vector<std::string>{};
    // A copy "game-12.bin" passes when its bytes are listed as "game.bin", but not when they are
    // listed only as "tool.bin".
    const bool underItsName = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        const std::filesystem::path listed(name);
        return baseOf(listed) == baseOf(copy) && listed.extension() == copy.extension();
    });
    if(!underItsName)
        return "the copy is not listed under its program's name in its manifest";
    return {};
}

// Runs the file without arguments; true when it took over (still running after
// the wait, or ended with status 0).
bool startCopy(const std::filesystem::path& file)
{
    const std::string path = file.string();
    // The argument points into `path`, which therefore has to outlive the spawn call.
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + takeOverWait;
    while(std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this gives 0 while the child still runs, so the loop goes on polling until
        // the deadline.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        // A child killed by a signal counts as failed, like one that ends with a non-zero status.
        if(ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if(ended < 0)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

} // namespace

bool ResourceManager::launchNewerCopy(const std::string& appName, const std::string& compactName)
{
    namespace fs = std::filesystem;
    // An init script beside the program rules out any switch to a copy, and the preference folder
    // is left untouched.
    if(fs::exists(m_programPath.parent_path() / INIT_SCRIPT))
        return false;
    const char* prefDir = PHYSFS_getPrefDir(appName.c_str(), compactName.c_str());
    if(!prefDir)
        return false;

    const std::string base = baseOf(m_programPath);
    const std::string extension = m_programPath.extension().string();
    // Copies are regular executable files of the same base and extension.
    const auto isCopy = [&](const fs::directory_entry& entry) {
        return entry.is_regular_file() && baseOf(entry.path()) == base && entry.path().extension() == extension &&
               access(entry.path().c_str(), X_OK) == 0;
    };

    // The running program is the first best, so a copy must be strictly newer to win. If its own
    // time cannot be read, the minimum below lets any later time win.
    fs::path best = m_programPath;
    std::error_code error;
    fs::file_time_type bestTime = fs::last_write_time(m_programPath, error);
    if(error)
        bestTime = fs::file_time_type::min();
    for(const fs::directory_entry& entry : fs::directory_iterator(prefDir)) {
        if(!isCopy(entry))
            continue;
        const fs::file_time_type time = fs::last_write_time(entry.path(), error);
        // The time is compared first because the signature check reads the whole copy.
        if(error || time <= bestTime)
            continue;
        if(const std::string problem = signatureProblem(entry.path(), m_updatePublicKey); !problem.empty()) {
            g_logger.error(stdext::format("Program copy %s is not started: %s", entry.path().string(), problem));
            continue;
        }
        best = entry.path();
        bestTime = time;
    }

    for(const fs::directory_entry& entry : fs::directory_iterator(prefDir)) {
        // Everything but the winner goes: older copies, rejected ones and those overtaken during
        // the search. Comparing the files themselves keeps the winner even when its path is
        // spelled differently, such as a running program that lives in this folder.
        if(!isCopy(entry) || fs::equivalent(entry.path(), best, error))
            continue;
        for(const fs::path& file : {entry.path(), fs::path(updatesig::manifestBeside(entry.path().string())),
                                    fs::path(updatesig::signatureBeside(entry.path().string()))})
            fs::remove(file, error);
    }

    if(best == m_programPath)
        return false;
    return startCopy(best);
}
