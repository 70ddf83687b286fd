/*
 * Installs a set of files so that an interruption leaves either the old set or enough on disk to
 * complete the new one. install records the names in a journal marked "prepare", writes the new
 * bytes beside their targets, rewrites the journal as "commit" and then renames. recover reads a
 * journal left behind and undoes a prepared install or finishes a committed one. Names are
 * relative to the current folder, so both must run in the same one. A folder lock keeps two runs
 * apart, and single files can be replaced whole without a journal.
 */
#include "installjournal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <framework/stdext/format.h>

namespace installjournal {

// Also the prefix of every reserved name: nameFault refuses path parts that start with it, so a
// file to install cannot collide with the journal or a temporary file.
const std::string JOURNAL_NAME = "update.journal";

namespace {

namespace fs = std::filesystem;

// Version 1 put a file's new bytes in "<name>.tmp", a name a manifest may list;
// version 2 writes journals and reads both.
const std::string journalHeader = "update journal ";
constexpr int journalVersion = 2;
const std::string prepareState = "prepare";
const std::string commitState = "commit";
constexpr size_t writeBlockSize = 1048576;

std::function<void()>& stepHook()
{
    // A static inside the function is built on first use, so the hook works whatever the order in
    // which globals are constructed.
    static std::function<void()> hook;
    return hook;
}

void step()
{
    // Called ahead of the disk operations, which lets a hook act between any two of them.
    if(const auto& hook = stepHook())
        hook();
}

// The journal's own temporary file, in the reserved family.
const std::string journalTmp = JOURNAL_NAME + ".tmp";
constexpr size_t maxSegmentBytes = 255;
constexpr size_t maxNameBytes = 4095;

std::string folderOf(const std::string& name)
{
    const fs::path parent = fs::path(name).parent_path();
    // "a/b.txt" gives "a", while a bare "b.txt" gives "." because an empty path cannot be opened
    // as a folder.
    return parent.empty() ? "." : parent.string();
}

// Where the index-th file of a journal has its new bytes: beside it, under a
// short name of the reserved family, whatever the length of its own name.
std::string tmpOf(const std::string& name, size_t index, int version)
{
    if(version == 1)
        return name + ".tmp";
    // File 3, "data/a.txt", gets "data/update.journal.3". The number is the file's place in the
    // journal, so the order of the files must stay the same from install to undo or finish.
    const fs::path parent = fs::path(name).parent_path();
    return (parent / (JOURNAL_NAME + "." + std::to_string(index))).string();
}

// The cast matters where char is signed: the bytes of non-ASCII UTF-8 text would be negative and
// count as control characters.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The journal, its temporary file and the new files' temporary names.
bool isReserved(const std::string& segment) { return segment.starts_with(JOURNAL_NAME); }

// An exclusive advisory lock on a folder (by default the current one, which
// holds the journal), released when this goes. A folder whose file system
// cannot lock (an error other than "held") goes on unlocked.
class FolderLock
{
public:
    explicit FolderLock(const std::string& folder = ".") : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if(m_fd < 0)
            return;
        // The lock is tried without waiting. It belongs to this opening of the folder, so a second
        // FolderLock on the same folder conflicts even within one process.
        while(::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if(errno == EINTR)
                continue;
            m_heldElsewhere = errno == EWOULDBLOCK;
            break;
        }
    }
    ~FolderLock()
    {
        // Closing the descriptor is what releases the lock.
        if(m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    // Negative when the folder could not be opened; no lock is held then.
    int m_fd;
    bool m_heldElsewhere = false;
};

// The content of the journal file, as encode writes it and readJournal reads it back.
struct Journal
{
    int version = journalVersion;
    std::string state;
    std::vector<std::string> folders; // made by the install, parents first
    // The order counts: a file's index is part of its temporary name.
    std::vector<std::string> files;
};

// The folders above a name that do not exist yet, outermost first.
std::vector<std::string> missingFoldersOf(const std::string& name)
{
    std::vector<std::string> missing;
    std::error_code ignored;
    // Climbs until a folder exists and inserts at the front. For "a/b/c.txt" with neither folder
    // there, the result is "a", "a/b"; with "a" there, only "a/b". A symbolic link counts as
    // existing even when its target is missing.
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
    // A rename or a new name lasts through a power loss only once its folder is flushed. This is a
    // best effort: a folder that cannot be opened is skipped.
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
    // A new folder is itself an entry of its parent, so the parent needs the flush too.
    for(const std::string& folder : journal.folders)
        folders.insert(folderOf(folder));
    for(const std::string& folder : folders)
        syncFolder(folder);
}

// Writes bytes to folder/tmp, flushed, renames it over folder/name and flushes
// the folder; a failure removes the temporary file and leaves name as it was.
WriteResult replaceSynced(const std::string& folder, const std::string& name, const std::string& tmp,
                          const std::string& bytes, std::optional<fs::perms> mode = std::nullopt)
{
    // The temporary file is in the same folder as its target, so the rename stays within one file
    // system and swaps the file in one step.
    const fs::path from = fs::path(folder) / tmp;
    if(const WriteResult written = writeSynced(from.string(), bytes); written != WriteResult::Written)
        return written;
    std::error_code error;
    // Set before the rename, so that the file does not first appear under its final name with
    // other permissions.
    if(mode)
        fs::permissions(from, *mode, error);
    step();
    fs::rename(from, fs::path(folder) / name, error);
    if(error) {
        fs::remove(from, error);
        return WriteResult::RenameFailed;
    }
    syncFolder(folder);
    return WriteResult::Written;
}

std::string encode(const Journal& journal)
{
    // One entry per line, for example "update journal 2", "prepare", "folder a", "file a/b.txt". A
    // line break inside a name would break this, and nameFault refuses control characters.
    std::string text = journalHeader + std::to_string(journal.version) + "\n" + journal.state + "\n";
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
    const bool known = std::getline(in, line) && (line == journalHeader + "1" || line == journalHeader + "2");
    // The last character of the header is the version, which works for single digits only.
    if(known)
        journal.version = line.back() - '0';
    if(!known || !std::getline(in, journal.state) ||
       (journal.state != prepareState && journal.state != commitState)) {
        error = stdext::format("%s is not an update journal; it is removed", JOURNAL_NAME);
        return true;
    }
    while(std::getline(in, line)) {
        const bool isFolder = line.starts_with("folder ");
        // The name starts after the first space, so later spaces stay part of it: "file my
        // pic.png" gives "my pic.png".
        const std::string name = line.substr(line.find(' ') + 1);
        // Names are checked again here because recover renames and removes files by them. One bad
        // line rejects the whole journal; names read before it remain in the struct, so callers
        // must look at error first.
        if((!isFolder && !line.starts_with("file ")) || !nameFault(name).empty()) {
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
    return replaceSynced(".", JOURNAL_NAME, journalTmp, encode(journal)) == WriteResult::Written;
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
    // Errors are ignored because some files may never have been written, or may have gone in an
    // earlier undo that was cut short.
    std::error_code ignored;
    for(size_t index = 0; index < journal.files.size(); ++index) {
        step();
        fs::remove(tmpOf(journal.files[index], index, journal.version), ignored);
    }
    // Made parents first, so removed in reverse, innermost first. fs::remove fails on a folder
    // that is not empty, which keeps folders that hold anything else.
    for(auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder) {
        step();
        fs::remove(*folder, ignored);
    }
    syncFoldersOf(journal);
    // The journal goes last, so that an interrupted undo is repeated by the next recover.
    removeJournal();
}

// The renames of a committed journal; a name whose new file is gone was renamed already.
Result finish(const Journal& journal)
{
    Result result;
    for(size_t index = 0; index < journal.files.size(); ++index) {
        const std::string& name = journal.files[index];
        const std::string tmp = tmpOf(name, index, journal.version);
        std::error_code error;
        // On a repeated run this skips the files already renamed, so installed lists only those
        // renamed by this call.
        if(!fs::exists(fs::symlink_status(tmp, error)))
            continue;
        step();
        fs::rename(tmp, name, error);
        if(error) {
            // One failed rename does not stop the others. The old file stays, and the new bytes
            // are dropped.
            result.errors.push_back(stdext::format("Failed to rename file %s to %s", tmp, name));
            fs::remove(tmp, error);
        } else {
            result.installed.push_back(name);
        }
    }
    // The renames must be on disk before the journal goes; otherwise a power loss could undo some
    // of them with nothing left to finish them.
    syncFoldersOf(journal);
    removeJournal();
    return result;
}

} // namespace

// An empty function turns the hook off.
void setStepHook(std::function<void()> hook) { stepHook() = std::move(hook); }

// Returns an empty string for a usable name, otherwise the reason as a clause to put in a message.
std::string nameFault(const std::string& name)
{
    if(name.empty() || name.front() == '/')
        return "it is not a relative name";
    if(std::any_of(name.begin(), name.end(), isControl))
        return "it has a control character";
    for(const char refused : {'\\', ':'}) {
        if(name.find(refused) != std::string::npos)
            return stdext::format("it has a \"%s\"", std::string(1, refused));
    }
    if(name.size() > maxNameBytes)
        return stdext::format("it is %s bytes long, more than the %d a path can have", std::to_string(name.size()),
                              int(maxNameBytes));
    size_t start = 0;
    for(;;) {
        // Cuts the name at each slash; for the last part find returns npos, which is clamped to
        // the length. "a/b.txt" yields "a", then "b.txt", where end reaches the size and the loop
        // returns.
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string segment = name.substr(start, end - start);
        // Only a part that is exactly ".." is refused; "a..b" passes.
        if(segment == "..")
            return "it leaves its folder";
        if(isReserved(segment))
            return stdext::format("names starting with \"%s\" are the updater's own", JOURNAL_NAME);
        if(segment.size() > maxSegmentBytes)
            return stdext::format("a part of it is %s bytes long, more than the %d a file name can have",
                                  std::to_string(segment.size()), int(maxSegmentBytes));
        if(end == name.size())
            return {};
        start = end + 1;
    }
}

// Whatever is at path is emptied first and removed on failure, so a file that must survive has to
// be written under a temporary name and renamed.
WriteResult writeSynced(const std::string& path, const std::string& bytes)
{
    step();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if(fd < 0)
        return WriteResult::OpenFailed;
    bool ok = true;
    for(size_t done = 0; ok && done < bytes.size();) {
        step();
        // A write may take fewer bytes than asked, so the loop goes on from done. 2500000 bytes
        // need at least three writes: 1048576, 1048576 and 402848.
        const ssize_t written = ::write(fd, bytes.data() + done, std::min(writeBlockSize, bytes.size() - done));
        if(written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure, or the loop might never end.
        ok = written > 0;
        if(ok)
            done += size_t(written);
    }
    step();
    // The bytes are flushed before any caller renames the file, so the final name does not come to
    // stand for content that is not yet on disk.
    ok = ok && ::fsync(fd) == 0;
    // close is on the left of && so that it runs after a failure too; the other way round the
    // descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if(!ok) {
        ::unlink(path.c_str());
        return WriteResult::WriteFailed;
    }
    return WriteResult::Written;
}

// "settings.json" becomes "update.journal.settings.json", a reserved name that the same file gets
// each time, which is how removeLeftoverReplacement finds it again.
std::string replacementOf(const std::string& name) { return JOURNAL_NAME + "." + name; }

ReplaceResult replaceWhole(const std::string& folder, const std::string& name, const std::string& bytes,
                           std::optional<std::filesystem::perms> mode)
{
    // Two replacements of one file share a temporary name, so the lock on the target's folder
    // keeps them from writing over each other.
    const FolderLock lock(folder);
    if(lock.heldElsewhere())
        return {true, WriteResult::Written};
    return {false, replaceSynced(folder, name, replacementOf(name), bytes, mode)};
}

bool removeLeftoverReplacement(const std::string& folder, const std::string& name)
{
    const FolderLock lock(folder);
    const fs::path leftover = fs::path(folder) / replacementOf(name);
    std::error_code ignored;
    // While another holder has the lock, the file may belong to a replacement still under way.
    // Links are not followed, and anything but a regular file is left alone.
    if(lock.heldElsewhere() || !fs::is_regular_file(fs::symlink_status(leftover, ignored)))
        return false;
    step();
    if(!fs::remove(leftover, ignored))
        return false;
    syncFolder(folder);
    return true;
}

// Each name should have passed nameFault, because recover rejects a journal with a name it
// refuses, and each bytes pointer must not be null.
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
    Journal journal{journalVersion, prepareState, {}, {}};
    for(const auto& file : files) {
        journal.files.push_back(file.first);
        // Collected before anything is created, so that undo removes only folders this install
        // made. Files that share a folder would list it twice, hence the search.
        for(const std::string& folder : missingFoldersOf(file.first)) {
            if(std::find(journal.folders.begin(), journal.folders.end(), folder) == journal.folders.end())
                journal.folders.push_back(folder);
        }
    }
    const std::string journalFailure = stdext::format("Failed to write file for update - %s", JOURNAL_NAME);
    // Written before any new file, so an interruption from here on leaves a record of what to
    // remove. If it fails, nothing needs undoing.
    if(!writeJournal(journal)) {
        result.errors.push_back(journalFailure);
        return result;
    }

    for(size_t index = 0; index < files.size(); ++index) {
        const auto& [name, bytes] = files[index];
        const std::string tmp = tmpOf(name, index, journal.version);
        std::error_code ignored;
        step();
        // Clears anything still under the temporary name, so that the open makes a new file and
        // does not write through a link.
        fs::remove(tmp, ignored);
        // Asked again for each file, since an earlier one may have made the same folders.
        for(const std::string& folder : missingFoldersOf(name)) {
            step();
            fs::create_directory(folder, ignored); // a failure fails the open
        }
        const WriteResult written = writeSynced(tmp, *bytes);
        if(written != WriteResult::Written) {
            result.errors.push_back(stdext::format(written == WriteResult::OpenFailed ? "Failed to open file for update - %s"
                                                                                      : "Failed to write file for update - %s",
                                                   name));
            // Covers all the files, including those not yet written; removing a missing one does
            // no harm.
            undo(journal);
            return result;
        }
    }
    // The new files and folders must be on disk before the commit is, because a commit promises
    // that every rename can be done.
    syncFoldersOf(journal);

    journal.state = commitState;
    // The turning point: until this journal replaces the old one, recover undoes the install, and
    // afterwards it finishes it. On failure the prepared journal is still in place, so undoing is
    // right.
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
    // A running install holds this lock, so its journal is not mistaken for one left by an
    // interruption.
    if(lock.heldElsewhere()) {
        recovery.result.busy = true;
        return recovery;
    }
    std::error_code ignored;
    // Left when a journal was being written but not yet renamed; it never took effect, so it is
    // dropped unread.
    if(fs::exists(fs::symlink_status(journalTmp, ignored))) {
        step();
        fs::remove(journalTmp, ignored);
    }
    Journal journal;
    std::string error;
    recovery.found = readJournal(journal, error);
    if(!recovery.found)
        return recovery;
    // None of the names in an unreadable journal is acted on; only the journal itself is removed.
    if(!error.empty()) {
        recovery.result.errors.push_back(error);
        removeJournal();
        return recovery;
    }
    // Tells that the install was committed, not that every rename worked; failed ones are in
    // result.errors.
    recovery.completed = journal.state == commitState;
    if(recovery.completed)
        recovery.result = finish(journal);
    else
        undo(journal);
    return recovery;
}

} // namespace installjournal
