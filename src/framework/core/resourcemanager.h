#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datadecoder.h"
#include "filestream.h"
#include "logger.h"
#include "pickupableitems.h"
#include "updatesignature.h"

// The start-up script; its presence marks the work directory.
extern const std::string INIT_SCRIPT;

// What an in-place data update did: the files installed and the errors met, in order.
struct UpdateOutcome
{
    bool refused = false; // the signature check failed: nothing was written
    std::vector<std::string> installed;
    std::vector<std::string> errors;
};

// Every file read or written goes through here: PhysicsFS's search path for
// reading (directories, zip archives, one archive held in memory) and its one
// write directory for writing.
class ResourceManager
{
public:
    using SourcePathProvider = std::function<std::string()>;
    using DownloadLookup = std::function<std::shared_ptr<const std::string>(const std::string& path)>;

    // PhysicsFS with symbolic links permitted; the program path from the running executable.
    void init(const char* argv0);
    void terminate();

    void setProgramPath(const std::filesystem::path& path) { m_programPath = std::filesystem::absolute(path); }
    bool setupWriteDir(const std::string& appName, const std::string& compactName);
    bool discoverWorkDir();
    std::string getCompactName();
    bool loadDataFromSelf(bool unmountFirst = false);
    void unmountMemoryData();

    std::string getWorkDir() const { return "/"; }
    // The folder discoverWorkDir chose (the one holding "data.zip" for an
    // archive); empty before that and for data inside the program.
    const std::string& getRealWorkDir() const { return m_realWorkDir; }
    std::string getWriteDir() const { return m_writeDir; }
    const std::filesystem::path& getProgramPath() const { return m_programPath; }
    std::string getBinaryName() const { return m_programPath.filename().string(); }
    bool isLoadedFromMemory() const { return m_loadedFromMemory; }
    bool isLoadedFromArchive() const { return m_loadedFromArchive; }

    std::string resolvePath(std::string path);
    void setLayout(std::string name);
    std::string getLayout() const { return m_layout; }

    bool fileExists(const std::string& name);
    bool directoryExists(const std::string& name);
    std::string readFileContents(const std::string& name);
    bool writeFileContents(const std::string& name, const std::string& data);
    bool deleteFile(const std::string& name);
    bool makeDir(const std::string& name);
    std::vector<std::string> listDirectoryFiles(const std::string& directory, bool fullPath = false, bool raw = false);
    bool isFileType(const std::string& name, const std::string& type) const;
    std::string guessFilePath(const std::string& name, const std::string& type) const;
    bool isEncrypted() const { return m_encrypted; }
    bool isEncodedFile(const std::string& path);

    FileStreamPtr openFile(const std::string& name, bool dontCache = false);
    FileStreamPtr createFile(const std::string& name);
    // The whole file, decoded as the reading mode fixed by the first load requires.
    std::string loadFile(const std::string& name);
    void readFileStream(const std::string& name, std::iostream& stream);
    // The pickupable items of "items.xml" (see pickupableitems.h).
    PickupableItems loadItemsDatabase();

    bool decryptFile(const std::string& path, std::string& out, bool partMode);
    bool decryptBuffer(std::string& buffer);
    // The ENC3 writer and the "--encrypt" tool (encryptiondecoder.cpp).
    bool encryptBuffer(std::string& buffer, uint32_t mask);
    void encrypt(const std::string& argument);
    uint32_t getChecksumMask() const { return m_checksumMask; }

    // The directory of the running script, for paths relative to it.
    void setSourcePathProvider(SourcePathProvider provider) { m_sourcePath = std::move(provider); }
    // The finished downloads held in memory ("/downloads" paths).
    void setDownloadLookup(DownloadLookup lookup) { m_downloads = std::move(lookup); }
    void setDataDecoder(std::shared_ptr<DataDecoder> decoder) { m_decoder = std::move(decoder); }

    // Checksums (resourcechecksums.cpp): CRC-32 as 8 lower-case hexadecimal digits.
    std::string fileChecksum(const std::string& path);
    std::string selfChecksum();
    std::map<std::string, std::string> filesChecksums();

    // Signed updates (resourceupdate.cpp, updatesignature.h). Downloads are
    // installed only when "update.manifest" verifies under the public key.
    void setUpdatePublicKey(std::string hex) { m_updatePublicKey = std::move(hex); }
    void updateData(const std::set<std::string>& files, bool reload);
    // In place, journalled: a process killed at any instant leaves the old
    // files or the new ones once completeInterruptedUpdate has run (installjournal.h).
    UpdateOutcome installInPlace(const std::set<std::string>& files);
    // At start, before anything is read from the current directory: finishes
    // or undoes an in-place update that was interrupted. What it did, to log
    // once the log file is open; nothing when there was nothing to do.
    std::vector<std::pair<Fw::LogLevel, std::string>> completeInterruptedUpdate();
    void updateExecutable(std::string fileName);
    // The text of a file that runs as code: a script, a style or layout file (its "@" and "&"
    // entries), a module descriptor. A file that resolves into "/downloads" is handed out only
    // when the verified downloaded manifest covers its exact bytes; otherwise this throws.
    std::string loadCode(const std::string& name);
    std::string createArchive(const std::map<std::string, std::string>& files);
    std::map<std::string, std::string> decompressArchive(std::string dataOrPath);

    // The relaunch check at start-up (newercopy.cpp): true when a newer signed
    // copy in the preference directory took over and this instance must end.
    bool launchNewerCopy(const std::string& appName, const std::string& compactName);

private:
    bool mountMemoryArchive(const std::shared_ptr<std::vector<uint8_t>>& bytes);
    // Mounts archive bytes in memory and keeps them as the work directory when
    // they hold "init.lua" (the loaded-from-archive flag set); else unmounts them.
    bool adoptMemoryWorkDir(const std::shared_ptr<std::vector<uint8_t>>& bytes, std::string* failure = nullptr);
    std::string readWholeFile(const std::string& path);
    std::shared_ptr<const std::string> findDownload(const std::string& path) const;
    std::string loadInitScriptFromMounts(const std::vector<std::string>& mounts);
    // The downloads of the listed names that exist, by name without its leading "/".
    std::map<std::string, std::shared_ptr<const std::string>> listedDownloads(const std::set<std::string>& files) const;
    std::string verifyDownloads(const std::map<std::string, std::shared_ptr<const std::string>>& downloads) const;
    void updateArchive(const std::set<std::string>& files, bool reload);
    bool installsInPlace() const { return m_encrypted && !m_loadedFromArchive; }

    std::filesystem::path m_programPath;
    std::string m_writeDir;
    bool m_loadedFromMemory = false;
    bool m_loadedFromArchive = false;
    std::shared_ptr<std::vector<uint8_t>> m_memoryData;
    std::string m_realWorkDir;
    std::atomic<uint32_t> m_checksumMask{0};
    std::string m_layout;
    std::atomic<bool> m_encrypted{false};
    std::atomic<bool> m_modeDecided{false};

    SourcePathProvider m_sourcePath;
    DownloadLookup m_downloads;
    std::shared_ptr<DataDecoder> m_decoder;

    std::map<std::string, std::string> m_fileChecksums;
    std::string m_selfChecksum;
    std::string m_updatePublicKey = updatesig::builtInPublicKey();
    mutable updatesig::VerifiedManifestCache m_verifiedManifest;
};

extern ResourceManager g_resources;
