#include "installjournal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <framework/stdext/format.h>

namespace installjournal {

const std::string JOURNAL_NAME = "update.journal";

namespace {

namespace fs = std::filesystem;

const std::string journalHeader = "update journal 1";
const std::string prepareState = "prepare";
const std::string commitState = "commit";
constexpr size_t writeBlockSize = 1048576;

std::function<void()>& stepHook()
{
    static std::function<void()> hook;
    return hook;
}

void step()
{
    if(const auto& hook = stepHook())
        hook();
}

std::string tmpOf(const std::string& name) { return name + ".tmp"; }

std::string folderOf(const std::string& name)
{
    const fs::path parent = fs::path(name).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// An exclusive advisory lock on the current folder, the one that holds the
// journal, released when this goes. A folder whose file system cannot lock
// (an error other than "held") goes on unlocked.
class FolderLock
{
public:
    FolderLock() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if(m_fd < 0)
            return;
        while(::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if(errno == EINTR)
                continue;
            m_heldElsewhere = errno == EWOULDBLOCK;
            break;
        }
    }
    ~FolderLock()
    {
        if(m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    int m_fd;
    bool m_heldElsewhere = false;
};

struct Journal
{
    std::string state;
    std::vector<std::string> folders; // made by the install, parents first
    std::vector<std::string> files;
};

// The folders above a name that do not exist yet, outermost first.
std::vector<std::string> missingFoldersOf(const std::string& name)
{
    std::vector<std::string> missing;
    std::error_code ignored;
    for(fs::path folder = fs::path(name).parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if(fs::exists(fs::symlink_status(folder, ignored)))
            break;
        missing.insert(missing.begin(), folder.string());
    }
    return missing;
}

// Flushes a folder's entries (names made, renamed or removed) to disk.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if(fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The folders that hold the names, and the ones that hold those made for them.
void syncFoldersOf(const Journal& journal)
{
    std::set<std::string> folders{"."};
    for(const std::string& name : journal.files)
        folders.insert(folderOf(name));
    for(const std::string& folder : journal.folders)
        folders.insert(folderOf(folder));
    for(const std::string& folder : folders)
        syncFolder(folder);
}

std::string encode(const Journal& journal)
{
    std::string text = journalHeader + "\n" + journal.state + "\n";
    for(const std::string& folder : journal.folders)
        text += "folder " + folder + "\n";
    for(const std::string& file : journal.files)
        text += "file " + file + "\n";
    return text;
}

// False when there is no journal; a journal that cannot be read leaves the reason in error.
bool readJournal(Journal& journal, std::string& error)
{
    std::ifstream in(JOURNAL_NAME, std::ios::binary);
    if(!in)
        return false;
    std::string line;
    if(!std::getline(in, line) || line != journalHeader || !std::getline(in, journal.state) ||
       (journal.state != prepareState && journal.state != commitState)) {
        error = stdext::format("%s is not an update journal; it is removed", JOURNAL_NAME);
        return true;
    }
    while(std::getline(in, line)) {
        const bool isFolder = line.starts_with("folder ");
        const std::string name = line.substr(line.find(' ') + 1);
        if((!isFolder && !line.starts_with("file ")) || !staysInFolder(name)) {
            error = stdext::format("%s names an invalid file (%s); it is removed", JOURNAL_NAME, line);
            return true;
        }
        (isFolder ? journal.folders : journal.files).push_back(name);
    }
    return true;
}

// The journal goes to disk whole or not at all: written beside, then renamed over.
bool writeJournal(const Journal& journal)
{
    const std::string tmp = tmpOf(JOURNAL_NAME);
    if(writeSynced(tmp, encode(journal)) != WriteResult::Written)
        return false;
    step();
    std::error_code error;
    fs::rename(tmp, JOURNAL_NAME, error);
    if(error) {
        fs::remove(tmp, error);
        return false;
    }
    syncFolder(".");
    return true;
}

void removeJournal()
{
    step();
    std::error_code ignored;
    fs::remove(JOURNAL_NAME, ignored);
    syncFolder(".");
}

// Removes the new files and the folders made for them (when empty), then the journal.
void undo(const Journal& journal)
{
    std::error_code ignored;
    for(const std::string& name : journal.files) {
        step();
        fs::remove(tmpOf(name), ignored);
    }
    for(auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder) {
        step();
        fs::remove(*folder, ignored);
    }
    syncFoldersOf(journal);
    removeJournal();
}

// The renames of a committed journal; a name whose new file is gone was renamed already.
Result finish(const Journal& journal)
{
    Result result;
    for(const std::string& name : journal.files) {
        const std::string tmp = tmpOf(name);
        std::error_code error;
        if(!fs::exists(fs::symlink_status(tmp, error)))
            continue;
        step();
        fs::rename(tmp, name, error);
        if(error) {
            result.errors.push_back(stdext::format("Failed to rename file %s to %s", tmp, name));
            fs::remove(tmp, error);
        } else {
            result.installed.push_back(name);
        }
    }
    syncFoldersOf(journal);
    removeJournal();
    return result;
}

} // namespace

void setStepHook(std::function<void()> hook) { stepHook() = std::move(hook); }

bool staysInFolder(const std::string& name)
{
    if(name.empty() || name.front() == '/' || name.find_first_of(std::string("\\:\0", 3)) != std::string::npos ||
       std::any_of(name.begin(), name.end(), isControl) || name == JOURNAL_NAME || name == tmpOf(JOURNAL_NAME))
        return false;
    size_t start = 0;
    for(;;) {
        const size_t end = name.find('/', start);
        if(name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if(end == std::string::npos)
            return true;
        start = end + 1;
    }
}

WriteResult writeSynced(const std::string& path, const std::string& bytes)
{
    step();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if(fd < 0)
        return WriteResult::OpenFailed;
    bool ok = true;
    for(size_t done = 0; ok && done < bytes.size();) {
        step();
        const ssize_t written = ::write(fd, bytes.data() + done, std::min(writeBlockSize, bytes.size() - done));
        if(written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if(ok)
            done += size_t(written);
    }
    step();
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if(!ok) {
        ::unlink(path.c_str());
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

Result install(const Files& files)
{
    Result result;
    if(files.empty())
        return result;
    const FolderLock lock;
    if(lock.heldElsewhere()) {
        result.busy = true;
        return result;
    }
    Journal journal{prepareState, {}, {}};
    for(const auto& file : files) {
        journal.files.push_back(file.first);
        for(const std::string& folder : missingFoldersOf(file.first)) {
            if(std::find(journal.folders.begin(), journal.folders.end(), folder) == journal.folders.end())
                journal.folders.push_back(folder);
        }
    }
    const std::string journalFailure = stdext::format("Failed to write file for update - %s", JOURNAL_NAME);
    if(!writeJournal(journal)) {
        result.errors.push_back(journalFailure);
        return result;
    }

    for(const auto& [name, bytes] : files) {
        const std::string tmp = tmpOf(name);
        std::error_code ignored;
        step();
        fs::remove(tmp, ignored);
        for(const std::string& folder : missingFoldersOf(name)) {
            step();
            fs::create_directory(folder, ignored); // a failure fails the open
        }
        const WriteResult written = writeSynced(tmp, *bytes);
        if(written != WriteResult::Written) {
            result.errors.push_back(stdext::format(written == WriteResult::OpenFailed ? "Failed to open file for update - %s"
                                                                                      : "Failed to write file for update - %s",
                                                   tmp));
            undo(journal);
            return result;
        }
    }
    syncFoldersOf(journal);

    journal.state = commitState;
    if(!writeJournal(journal)) {
        result.errors.push_back(journalFailure);
        undo(journal);
        return result;
    }
    return finish(journal);
}

Recovery recover()
{
    Recovery recovery;
    const FolderLock lock;
    if(lock.heldElsewhere()) {
        recovery.result.busy = true;
        return recovery;
    }
    std::error_code ignored;
    if(fs::exists(fs::symlink_status(tmpOf(JOURNAL_NAME), ignored))) {
        step();
        fs::remove(tmpOf(JOURNAL_NAME), ignored);
    }
    Journal journal;
    std::string error;
    recovery.found = readJournal(journal, error);
    if(!recovery.found)
        return recovery;
    if(!error.empty()) {
        recovery.result.errors.push_back(error);
        removeJournal();
        return recovery;
    }
    recovery.completed = journal.state == commitState;
    if(recovery.completed)
        recovery.result = finish(journal);
    else
        undo(journal);
    return recovery;
}

} // namespace installjournal
