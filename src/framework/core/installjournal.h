#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Replaces files under the current directory so that a process killed at any
// instant leaves the old files or the new ones, never a mix. Every new file is
// written and flushed to disk as "<name>.tmp" beside its original; a journal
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

// A relative name that stays under the folder: no "..", no "\\", ":" or
// control characters, not the journal's own names.
bool staysInFolder(const std::string& name);

enum class WriteResult { Written, OpenFailed, WriteFailed };
// Writes the whole file and flushes it to disk; a failed write leaves no file.
WriteResult writeSynced(const std::string& path, const std::string& bytes);

// Runs before every step that changes the disk (for tests that stop the
// process there); empty by default.
void setStepHook(std::function<void()> hook);

} // namespace installjournal
