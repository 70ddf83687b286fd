/*
 * Installs downloaded files into the client's data or over its program, and packs and unpacks zip
 * archives. An update first gathers the downloads as shared pointers, then has verifyDownloads
 * check those same bytes against the signed manifest, and only then writes. updateData replaces
 * files in place for encrypted data outside an archive and rebuilds the whole archive when running
 * from one. Replacements go through installjournal, while the separate program copy is written
 * through PhysicsFS. loadCode applies the same manifest check to code read straight from the
 * downloads.
 */
#include "resourcemanager.h"

#include <algorithm>
#include <chrono>

#include <physfs.h>

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include "installjournal.h"
#include "logger.h"
#include "physfserror.h"
#include "ziparchive.h"

namespace {

using DownloadMap = std::map<std::string, std::shared_ptr<const std::string>>;

constexpr size_t copyBlockSize = 1048576;
// Mode 0755. A replacement is a new file, so without these bits it could not be started on systems
// that use execute permissions.
constexpr auto programMode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                             std::filesystem::perms::others_exec;

std::string withoutOneLeadingSlash(std::string name)
{
    // A lone "/" and an empty name stay as they are, and only one slash goes: "//a" becomes "/a".
    if(name.size() > 1 && name.front() == '/')
        name.erase(0, 1);
    return name;
}

// Writes a file of the write directory; the file system's error text on failure.
std::string writeToWriteDir(const std::string& name, const std::string& bytes)
{
    PHYSFS_File* file = PHYSFS_openWrite(name.c_str());
    if(!file)
        return physfsError();
    size_t done = 0;
    // Empty content skips the loop and leaves an empty file, which counts as success. 2,500,000
    // bytes take two full blocks and a last one of 402,848.
    while(done < bytes.size()) {
        const size_t block = std::min(copyBlockSize, bytes.size() - done);
        if(PHYSFS_writeBytes(file, bytes.data() + done, block) != PHYSFS_sint64(block))
            break;
        done += block;
    }
    // A short write leaves done below the size. The error text is taken before closing, since the
    // close can set another one.
    std::string error = done == bytes.size() ? "" : physfsError();
    // Closing flushes what is still buffered, so data can be lost here even after every write
    // succeeded. The first error is the one kept.
    if(!PHYSFS_close(file) && error.empty())
        error = physfsError();
    return error;
}

const std::string busyRefusal = "Update refused, nothing installed: another client is installing an update in this folder";

// Why a replace left the file as it was.
std::string writeFailure(installjournal::WriteResult result)
{
    switch(result) {
    case installjournal::WriteResult::OpenFailed:
        return "its new file cannot be created";
    case installjournal::WriteResult::WriteFailed:
        return "writing its new file failed (is the disk full?)";
    case installjournal::WriteResult::RenameFailed:
        return "its new file cannot be renamed into place";
    case installjournal::WriteResult::Written:
        break;
    }
    return {};
}

// The name a listed file is installed under: "a.lua", "/a.lua" and "./a.lua"
// are one file. A name that leaves the folder stays as given (without one
// leading "/"), for the checks to refuse.
std::string installName(const std::string& listed)
{
    return updatesig::normalName(listed).value_or(withoutOneLeadingSlash(listed));
}

} // namespace

// Names without a download are left out, and the callers treat that differently: installInPlace
// stops with an error, updateArchive takes the file from the current data.
DownloadMap ResourceManager::listedDownloads(const std::set<std::string>& files) const
{
    DownloadMap downloads;
    for(const std::string& listed : files) {
        const std::string requested = withoutOneLeadingSlash(listed);
        // The lookup uses the name as listed, the key is the installed name. "/a.lua" and "a.lua"
        // both find "/downloads/a.lua", and emplace keeps the first.
        if(auto bytes = requested.empty() ? nullptr : findDownload("/downloads/" + requested))
            downloads.emplace(installName(listed), std::move(bytes));
    }
    return downloads;
}

// Returns the reason for refusing, or an empty string when everything passes. The manifest must
// verify even if the map is empty. The map's pointers are dereferenced, so none may be null.
std::string ResourceManager::verifyDownloads(const DownloadMap& downloads) const
{
    const auto manifest = findDownload("/downloads/" + updatesig::MANIFEST_NAME);
    const auto signature = findDownload("/downloads/" + updatesig::SIGNATURE_NAME);
    const auto verified = m_verifiedManifest.verify(manifest, signature, m_updatePublicKey);
    if(!verified->valid())
        return verified->error();
    for(const auto& [name, bytes] : downloads) {
        if(std::string why = verified->check(name, *bytes); !why.empty())
            return why;
    }
    return {};
}

std::string ResourceManager::loadCode(const std::string& name)
{
    const std::string path = resolvePath(name);
    if(!path.starts_with("/downloads"))
        return loadFile(path);
    // The bytes checked are the bytes handed out: a download replaced meanwhile is not seen.
    const auto bytes = findDownload(path);
    // "/downloads" has 10 characters: "/downloads/mod/a.lua" leaves "/mod/a.lua", checked in the
    // manifest as "mod/a.lua".
    const std::string downloadName = withoutOneLeadingSlash(path.substr(10));
    const std::string why = bytes ? verifyDownloads({{downloadName, bytes}}) : downloadName + " was not downloaded";
    if(!why.empty())
        stdext::throw_exception(stdext::format(
            "unable to load '%s': downloaded code runs only when the verified update manifest covers it (%s)", path, why));
    return *bytes;
}

// The reload flag matters only for the archive route; an in-place update never remounts anything.
void ResourceManager::updateData(const std::set<std::string>& files, bool reload)
{
    if(installsInPlace()) {
        // A refusal was already logged by installInPlace and leaves errors empty, so it is not
        // fatal here.
        const UpdateOutcome outcome = installInPlace(files);
        if(!outcome.errors.empty())
            g_logger.fatal(outcome.errors.front());
        return;
    }
    if(!m_loadedFromArchive) {
        g_logger.fatal("Client can be updated only when running from zip archive");
        return;
    }
    updateArchive(files, reload);
}

// Names are relative to the current directory. Verification and the checks on every name come
// before the single install call, so one bad name stops the whole set with nothing written.
UpdateOutcome ResourceManager::installInPlace(const std::set<std::string>& files)
{
    UpdateOutcome outcome;
    const DownloadMap downloads = listedDownloads(files);
    if(const std::string why = verifyDownloads(downloads); !why.empty()) {
        g_logger.error("Update refused, nothing installed: " + why);
        outcome.refused = true;
        return outcome;
    }

    // Every name is checked before anything is written.
    installjournal::Files install;
    for(const std::string& listed : files) {
        const std::string name = installName(listed);
        if(const std::string why = installjournal::nameFault(name); !why.empty()) {
            outcome.errors.push_back(stdext::format("Invalid file name for update - %s: %s", name, why));
            return outcome;
        }
        const auto download = downloads.find(name);
        if(download == downloads.end()) {
            outcome.errors.push_back(stdext::format("Download file not found - %s", name));
            return outcome;
        }
        // The link itself is examined, so a symbolic link to a folder does not count as a folder.
        // A file that does not exist yet passes, and the error code keeps the query from throwing.
        std::error_code ignored;
        if(std::filesystem::is_directory(std::filesystem::symlink_status(name, ignored))) {
            g_logger.error(stdext::format("Update refused, nothing installed: %s is a folder in the data folder", name));
            outcome.refused = true;
            return outcome;
        }
        // "a.lua" and "/a.lua" give the same installed name and must be handed over once. The
        // entries borrow their bytes from downloads, which has to outlive the install call.
        const bool named = std::any_of(install.begin(), install.end(), [&](const auto& file) { return file.first == name; });
        if(!named)
            install.emplace_back(name, download->second.get());
    }

    installjournal::Result result = installjournal::install(install);
    if(result.busy) {
        g_logger.error(busyRefusal);
        outcome.refused = true;
        return outcome;
    }
    // updateData reports just the first error, so rename failures are logged here to keep the
    // later ones visible.
    for(const std::string& error : result.errors) {
        if(error.starts_with("Failed to rename"))
            g_logger.error(error);
    }
    outcome.installed = std::move(result.installed);
    outcome.errors = std::move(result.errors);
    return outcome;
}

std::vector<std::pair<Fw::LogLevel, std::string>> ResourceManager::completeInterruptedUpdate()
{
    std::vector<std::pair<Fw::LogLevel, std::string>> report;
    const installjournal::Recovery recovery = installjournal::recover();
    if(recovery.result.busy)
        report.emplace_back(Fw::LogWarning,
                            "Another client is installing an update in this folder: its files are left to it");
    if(!recovery.found)
        return report;
    // Errors without completion stand alone in the report: the old files are said to stay only if
    // undoing met no error.
    for(const std::string& error : recovery.result.errors)
        report.emplace_back(Fw::LogError, error);
    if(recovery.completed)
        report.emplace_back(Fw::LogInfo, stdext::format("An interrupted update was completed: %d files renamed into place",
                                                        int(recovery.result.installed.size())));
    else if(recovery.result.errors.empty())
        report.emplace_back(Fw::LogInfo, "An interrupted update was undone: the old files stay");
    return report;
}

// The new archive holds just the listed files, so the list must be complete, not only what
// changed. With "init.lua" and "a.lua" listed and only "a.lua" downloaded, "init.lua" is copied
// from the current data.
void ResourceManager::updateArchive(const std::set<std::string>& files, bool reload)
{
    g_logger.info(stdext::format("Updating client, %i files", int(files.size())));
    const DownloadMap downloads = listedDownloads(files);
    if(const std::string why = verifyDownloads(downloads); !why.empty()) {
        g_logger.error("Update refused, nothing installed: " + why);
        return;
    }

    std::string bytes;
    // The archive is built entirely in memory, so a failed read ends the update before the old
    // archive is touched.
    try {
        ZipArchiveWriter archive;
        for(const std::string& listed : files) {
            const std::string name = installName(listed);
            if(name.empty())
                continue;
            const auto download = downloads.find(name);
            archive.add(name, download != downloads.end() ? *download->second : readWholeFile("/" + name), 1);
        }
        bytes = archive.finish();
    } catch(const stdext::exception& e) {
        g_logger.fatal(e.what());
        return;
    }
    // Joined to an empty directory, the archive name would become a path relative to the current
    // directory.
    if(m_writeDir.empty()) {
        g_logger.fatal(stdext::format("can't write %s: there is no write directory", DATA_ARCHIVE_NAME));
        return;
    }
    const std::string target = (std::filesystem::path(m_writeDir) / DATA_ARCHIVE_NAME).string();
    // Replaced whole: a kill at any instant leaves the old archive or the new one.
    const installjournal::ReplaceResult replaced = installjournal::replaceWhole(m_writeDir, DATA_ARCHIVE_NAME, bytes);
    if(replaced.busy) {
        g_logger.error(busyRefusal);
        return;
    }
    if(replaced.written != installjournal::WriteResult::Written) {
        g_logger.fatal(stdext::format("can't write %s: %s", target, writeFailure(replaced.written)));
        return;
    }
    if(!reload)
        return;

    // The old data must stay mounted until here, because files without a download were read from
    // it above.
    unmountMemoryData();
    if(bytes.size() < MIN_ARCHIVE_SIZE) {
        g_logger.fatal("New data.zip is invalid");
        return;
    }
    // This also fails when the archive has no "init.lua", so a list for reloading has to include
    // it.
    if(!adoptMemoryWorkDir(std::make_shared<std::vector<uint8_t>>(bytes.begin(), bytes.end())))
        g_logger.fatal("Error while mounting new data.zip");
}

// Depending on how the data was loaded, this either replaces the program under its own name or
// puts a new copy in the write directory for the relaunch check.
void ResourceManager::updateExecutable(std::string fileName)
{
    // Refuses "ab" and "/a" alike, and keeps front() below from meeting an empty string.
    if(fileName.size() <= 2) {
        g_logger.fatal("Invalid executable name");
        return;
    }
    if(fileName.front() == '/')
        fileName.erase(0, 1);
    const auto bytes = findDownload("/downloads/" + fileName);
    if(!bytes) {
        g_logger.fatal(stdext::format("Cannot find executable: %s in downloads", fileName));
        return;
    }
    if(const std::string why = verifyDownloads({{fileName, bytes}}); !why.empty()) {
        g_logger.error("Update refused, nothing installed: " + why);
        return;
    }

    std::error_code error;
    if(installsInPlace()) {
        // One replacing rename: the running program keeps its open file, the name gets the new one.
        const std::string name = m_programPath.filename().string();
        const installjournal::ReplaceResult replaced = installjournal::replaceWhole(".", name, *bytes, programMode);
        if(replaced.busy)
            g_logger.error(busyRefusal);
        else if(replaced.written == installjournal::WriteResult::RenameFailed)
            g_logger.error(stdext::format("Failed to rename file %s to %s", installjournal::replacementOf(name), name));
        else if(replaced.written != installjournal::WriteResult::Written)
            g_logger.error(stdext::format("Failed to write file for update - %s", installjournal::replacementOf(name)));
        return;
    }

    // The time keeps the copy apart from the running program: "client.exe" at 1700000000 becomes
    // "client-1700000000.exe".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::string newName = m_programPath.stem().string() + "-" + std::to_string(seconds.count()) +
                                m_programPath.extension().string();
    g_logger.info(stdext::format("Updating binary file: %s", newName));
    // The signed manifest goes beside the copy: the relaunch check verifies the copy with it.
    const auto manifest = findDownload("/downloads/" + updatesig::MANIFEST_NAME);
    const auto signature = findDownload("/downloads/" + updatesig::SIGNATURE_NAME);
    // These are borrowed pointers; bytes, manifest and signature keep the contents alive through
    // the loop.
    const std::pair<std::string, const std::string*> outputs[] = {{newName, bytes.get()},
                                                                  {updatesig::manifestBeside(newName), manifest.get()},
                                                                  {updatesig::signatureBeside(newName), signature.get()}};
    for(const auto& [name, content] : outputs) {
        if(const std::string failure = writeToWriteDir(name, *content); !failure.empty()) {
            g_logger.fatal(stdext::format("can't open %s for writing: %s", name, failure));
            return;
        }
    }
    // Reached only once the copy, manifest and signature are all written. The error code form does
    // not throw.
    std::filesystem::permissions(std::filesystem::path(m_writeDir) / newName, programMode, error);
}

// An empty map gives an empty string, not an empty archive. Entries with no name or no content are
// left out.
std::string ResourceManager::createArchive(const std::map<std::string, std::string>& files)
{
    if(files.empty())
        return {};
    ZipArchiveWriter archive;
    for(const auto& [name, bytes] : files) {
        if(!name.empty() && !bytes.empty())
            archive.add(withoutOneLeadingSlash(name), bytes);
    }
    return archive.finish();
}

std::map<std::string, std::string> ResourceManager::decompressArchive(std::string dataOrPath)
{
    // Length alone decides: up to 63 characters are a path to load, 64 or more are the archive's
    // own bytes.
    if(dataOrPath.size() < 64)
        dataOrPath = loadFile(dataOrPath);
    return readZipArchive(dataOrPath);
}
