#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Replaces files under the current directory so that a process killed at any
// instant leaves the old files or the new ones, never a mix. Every new file is
// written and flushed to disk beside its original, under a short name of the
// updater's own ("update.journal.<n>", n its place in the journal; names that
// start with "update.journal" are never installed, see nameFault); a journal
// ("update.journal") names them before the first is written ("prepare") and
// is rewritten as "commit" once all are on disk; then the renames run and the
// journal goes. The next start's recover() finishes a committed install and
// removes what a prepared one left. Both hold an advisory lock on the folder
// throughout, so that a client never takes another's running install for an
// interrupted one.
namespace installjournal {

extern const std::string JOURNAL_NAME;

// The names as given (relative, already checked), each with its new bytes.
using Files = std::vector<std::pair<std::string, const std::string*>>;

struct Result
{
    bool busy = false; // another client holds the lock: nothing was touched
    std::vector<std::string> installed;
    std::vector<std::string> errors;
};

// A write error installs nothing and leaves the folder as it was. A rename
// that fails (a folder of that name) is reported and the others go on.
Result install(const Files& files);

// What the start found of an interrupted install: completed (a committed
// journal: the renames done) or undone (the new files removed). While another
// client holds the lock, nothing is looked at (result.busy).
struct Recovery
{
    bool found = false;
    bool completed = false;
    Result result;
};
Recovery recover();

// Why the install cannot write a relative name in its normal form, empty when
// it can: a ".." part, a "\\", ":" or control character, a part that starts
// with "update.journal" (the updater's own names), a part longer than 255
// bytes or a name longer than 4095.
std::string nameFault(const std::string& name);

enum class WriteResult { Written, OpenFailed, WriteFailed, RenameFailed };
// Writes the whole file and flushes it to disk; a failed write leaves no file.
WriteResult writeSynced(const std::string& path, const std::string& bytes);

// One file replaced whole, with no journal: its new bytes are written and
// flushed as "update.journal.<name>" in the folder, renamed over it, and the
// folder flushed, all under the folder's lock. A kill leaves the old file or
// the new one, and at most that temporary file, which the next start removes
// (removeLeftoverReplacement). For short names (the temporary one is longer).
struct ReplaceResult
{
    bool busy = false; // another client holds the folder's lock: nothing was touched
    WriteResult written = WriteResult::Written;
};
ReplaceResult replaceWhole(const std::string& folder, const std::string& name, const std::string& bytes,
                           std::optional<std::filesystem::perms> mode = std::nullopt);
std::string replacementOf(const std::string& name);
// True when a killed replace of folder/name had left its temporary file, now
// removed; false when there was none or another client holds the lock.
bool removeLeftoverReplacement(const std::string& folder, const std::string& name);

// Runs before every step that changes the disk (for tests that stop the
// process there); empty by default.
void setStepHook(std::function<void()> hook);

} // namespace installjournal
