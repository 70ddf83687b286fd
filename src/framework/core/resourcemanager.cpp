/*
 * Finds the program's data and gives access to its files through PhysicsFS. init comes first, then
 * setupWriteDir, then discoverWorkDir, which settles on a folder with an init script, a data
 * archive or an archive inside the program file. Names are turned into full paths by resolvePath,
 * and loadFile then chooses between a download, a plain read and decryption. The first file that
 * loadFile reads normally decides whether the data counts as encrypted, and later reads depend on
 * that shared state.
 */
#include "resourcemanager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <istream>
#include <set>

#include <physfs.h>

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include "compactname.h"
#include "encryptiondecoder.h"
#include "installjournal.h"
#include <framework/stdext/globalorder.h>
#include "latin1.h"
#include "logger.h"
#include "memoryarchiveio.h"
#include "physfsclose.h"
#include "physfserror.h"

const std::string INIT_SCRIPT = "init.lua";
VK_GLOBAL(Resources) ResourceManager g_resources;

namespace {

// loadDataFromSelf holds the whole program file in memory, so larger ones are not searched.
constexpr size_t maxSelfSize = 268435456;
constexpr uint32_t maxZipEntrySize = 536870912;

bool exists(const std::string& path) { return PHYSFS_exists(path.c_str()) != 0; }

// The last argument puts the mount at the front of the search path, so its files hide those of the
// same name mounted earlier.
bool mountFront(const std::string& path) { return PHYSFS_mount(path.c_str(), nullptr, 0) != 0; }
void unmount(const std::string& path) { PHYSFS_unmount(path.c_str()); }

std::string currentDir()
{
    std::error_code error;
    std::string dir = std::filesystem::current_path(error).string();
    if(error)
        return {};
    // The closing slash gives the same form as PhysicsFS's own folders, so that equal folders also
    // compare equal as text.
    if(dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::vector<std::string> programDirs()
{
    std::vector<std::string> dirs{currentDir()};
    if(const char* base = PHYSFS_getBaseDir())
        dirs.emplace_back(base);
    return dirs;
}

bool isSkipListed(const std::string& name)
{
    // For these kinds of file loadFile accepts failed decryption without a fatal error.
    static const std::array<std::string, 8> extensions = {".vkml", ".vkmm", ".dmp", ".log", ".txt", ".dll", ".exe", ".zip"};
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& ext) { return stdext::ends_with(name, ext); });
}

// The whole disk file when it holds at most `most` bytes; false when it is
// larger or cannot be read.
bool readDiskFile(const std::filesystem::path& path, uint64_t most, std::vector<uint8_t>& bytes)
{
    // Opened at its end, so that the position is the length.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if(!file)
        return false;
    const std::streamoff length = file.tellg();
    if(length < 0 || uint64_t(length) > most)
        return false;
    bytes.resize(size_t(length));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), length);
    // A file that came up short is refused; an empty one succeeds with no bytes.
    return file.gcount() == length;
}

void throwOpenError(const std::string& path)
{
    stdext::throw_exception(stdext::format("unable to open file '%s': %s", path, physfsError()));
}

} // namespace

void ResourceManager::init(const char* argv0)
{
    // A decoder set before this call is kept.
    if(!m_decoder)
        m_decoder = std::make_shared<ProtectedDataDecoder>();
    PHYSFS_init(argv0);
    PHYSFS_permitSymbolicLinks(1);
    std::error_code error;
    // The link names the program that really runs, whatever argv0 says. If it cannot be read,
    // m_programPath stays as it was.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if(!error)
        m_programPath = self;
}

void ResourceManager::terminate()
{
    PHYSFS_deinit();
}

bool ResourceManager::setupWriteDir(const std::string& appName, const std::string& compactName)
{
    const char* prefDir = PHYSFS_getPrefDir(appName.c_str(), compactName.c_str());
    if(!prefDir) {
        g_logger.fatal(stdext::format("Unable to get local dir, error: %s", physfsError()));
        return false;
    }
    const std::string dir = prefDir;
    // Mounted for reading as well, so that files written later are found again under the same
    // name.
    if(!mountFront(dir)) {
        g_logger.fatal(stdext::format("Unable to mount local directory '%s': %s", dir, physfsError()));
        return false;
    }
    if(!PHYSFS_setWriteDir(dir.c_str())) {
        g_logger.fatal(stdext::format("Unable to set write dir '%s': %s", dir, physfsError()));
        return false;
    }
    // Set last, so it names a folder that is both mounted and writable through PhysicsFS.
    m_writeDir = dir;
    return true;
}

bool ResourceManager::discoverWorkDir()
{
    m_realWorkDir.clear();
    std::vector<std::string> candidates;
    const char* physfsWriteDir = PHYSFS_getWriteDir();
    const std::string writeDir = physfsWriteDir ? physfsWriteDir : "";
    // The write directory comes first, so its data archive is preferred to one beside the program.
    if(physfsWriteDir)
        candidates.push_back(writeDir);
    for(const std::string& dir : programDirs())
        candidates.push_back(dir);
    const auto isWriteDir = [&](const std::string& dir) { return physfsWriteDir && dir == writeDir; };

    for(const std::string& dir : candidates) {
        // The write directory is passed over here: it may supply a data archive, not a loose init
        // script.
        if(isWriteDir(dir) || !mountFront(dir))
            continue;
        if(exists(INIT_SCRIPT)) {
            g_logger.info(stdext::format("Found work dir at '%s'", dir));
            m_realWorkDir = dir;
            return true;
        }
        // The script is looked up on the whole search path, so a folder without one must go before
        // the next is tried.
        unmount(dir);
    }

    // An archive update killed before its rename left only its new file: the old archive stays.
    if(physfsWriteDir && installjournal::removeLeftoverReplacement(writeDir, DATA_ARCHIVE_NAME))
        g_logger.info(stdext::format("An interrupted update of %s was undone: the old archive stays", DATA_ARCHIVE_NAME));

    // Each folder's own archive, read from the disk: the search path would find
    // another folder's under this folder's name.
    std::set<std::string> tried;
    for(const std::string& dir : candidates) {
        const std::filesystem::path path = std::filesystem::path(dir) / DATA_ARCHIVE_NAME;
        std::error_code error;
        // The current folder and the program's folder may be the same, which the set catches. A
        // broken archive is logged below and the search goes on.
        if(!tried.insert(dir).second || !std::filesystem::is_regular_file(path, error))
            continue;
        g_logger.info(stdext::format("Found work dir at '%s'", dir));
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        std::string reason = "too short to be an archive";
        if(!readDiskFile(path, INT32_MAX, *bytes))
            reason = "it cannot be read";
        else if(bytes->size() >= MIN_ARCHIVE_SIZE && adoptMemoryWorkDir(bytes, &reason)) {
            m_realWorkDir = dir;
            return true;
        }
        g_logger.error(stdext::format("Unable to load archive '%s': %s", path.string(), reason));
    }

    // Last resort; m_realWorkDir stays empty in this case.
    if(loadDataFromSelf(false)) {
        g_logger.info("Found work dir inside binary");
        return true;
    }

    // Where it looked and what to do, for the person who started it.
    std::string looked;
    for(const std::string& dir : programDirs())
        looked += "\n    " + dir;
    if(physfsWriteDir)
        looked += "\n    " + writeDir + " (data.zip only)";
    g_logger.fatal("Unable to find working directory (or data.zip)\nNo init.lua or data.zip in:" + looked +
                   "\nStart the client in a folder that holds the game's data (its init.lua), such as examples/data,"
                   "\nor start the example with scripts/run from the source tree.");
    return false;
}

bool ResourceManager::mountMemoryArchive(const std::shared_ptr<std::vector<uint8_t>>& bytes)
{
    // PhysicsFS takes a second mount under the same name for the first one and
    // would keep reading the old bytes: replace the mounted archive instead.
    // (PHYSFS_mountMemory is not used: PhysicsFS 3.0 leaks its stream on unmount.)
    if(m_memoryData)
        unmountMemoryData();
    PHYSFS_Io* io = createMemoryArchiveIo(bytes);
    // m_memoryData is not set here but by adoptMemoryWorkDir, once the archive has proved to hold
    // an init script.
    if(PHYSFS_mountIo(io, MEMORY_ARCHIVE_NAME.c_str(), "/", 0))
        return true;
    io->destroy(io); // left to the caller when the mount fails
    return false;
}

bool ResourceManager::loadDataFromSelf(bool unmountFirst)
{
    std::vector<uint8_t> content;
    // The minimum size also keeps the subtraction for `last` from wrapping below zero.
    if(!readDiskFile(m_programPath, maxSelfSize, content) || content.size() < MIN_ARCHIVE_SIZE)
        return false;
    const size_t size = content.size();

    // Reads four bytes with the lowest first: 00 10 00 00 gives 4096.
    const auto le32 = [&](size_t at) {
        return uint32_t(content[at]) | uint32_t(content[at + 1]) << 8 | uint32_t(content[at + 2]) << 16 |
               uint32_t(content[at + 3]) << 24;
    };
    // The test reads up to 25 bytes past `i`, which this bound keeps inside the buffer.
    const size_t last = size - 129;
    size_t start = SIZE_MAX;
    for(size_t i = 0; i <= last; ++i) {
        // Looks for the local header of a ZIP entry: its signature, version 2.0 as the one needed
        // to extract, then the packed size at offset 18 and the unpacked size at 22. The size
        // limits weed out chance matches in the program's own bytes.
        if(content[i] == 'P' && content[i + 1] == 'K' && content[i + 2] == 3 && content[i + 3] == 4 &&
           content[i + 4] == 20 && le32(i + 18) < maxZipEntrySize && le32(i + 22) < maxZipEntrySize) {
            start = i;
            break;
        }
    }
    if(start == SIZE_MAX)
        return false;

    // Everything from the first match to the end is taken as the archive: a match at 4200000 in a
    // file of 5000000 bytes gives 800000 bytes.
    auto bytes = std::make_shared<std::vector<uint8_t>>(content.begin() + std::ptrdiff_t(start), content.end());
    // Done only after a header was found, so a program without one leaves the current archive
    // mounted.
    if(unmountFirst)
        unmountMemoryData();
    if(bytes->size() < MIN_ARCHIVE_SIZE || !adoptMemoryWorkDir(bytes))
        return false;
    m_loadedFromMemory = true;
    return true;
}

bool ResourceManager::adoptMemoryWorkDir(const std::shared_ptr<std::vector<uint8_t>>& bytes, std::string* failure)
{
    if(!mountMemoryArchive(bytes)) {
        if(failure)
            *failure = physfsError();
        return false;
    }
    if(!exists(INIT_SCRIPT)) {
        // Unmounted directly, because m_memoryData is not yet set and unmountMemoryData would
        // return without doing anything.
        unmount(MEMORY_ARCHIVE_NAME);
        if(failure)
            *failure = "it holds no " + INIT_SCRIPT;
        return false;
    }
    m_loadedFromArchive = true;
    m_memoryData = bytes;
    return true;
}

void ResourceManager::unmountMemoryData()
{
    if(!m_memoryData)
        return;
    // PhysicsFS refuses this while a file of the archive is still open.
    if(!PHYSFS_unmount(MEMORY_ARCHIVE_NAME.c_str()))
        g_logger.fatal("Unable to unmount memory data");
    m_memoryData.reset();
    m_loadedFromMemory = false;
    m_loadedFromArchive = false;
}

std::string ResourceManager::loadInitScriptFromMounts(const std::vector<std::string>& mounts)
{
    for(const std::string& mount : mounts) {
        if(!mountFront(mount))
            continue;
        // The first mount with an init script decides, even if reading it fails and the text stays
        // empty. Each mount is undone again before moving on or returning.
        if(!exists(INIT_SCRIPT)) {
            unmount(mount);
            continue;
        }
        std::string text;
        try {
            // This may be the first loadFile of the run, and then it also settles the encryption
            // mode.
            text = loadFile(INIT_SCRIPT);
        } catch(const stdext::exception&) {
        }
        unmount(mount);
        return text;
    }
    return {};
}

std::string ResourceManager::getCompactName()
{
    std::string text;
    if(loadDataFromSelf(false)) {
        try {
            text = loadFile(INIT_SCRIPT);
        } catch(const stdext::exception&) {
        }
    }
    // Runs whether or not the script was read, so no archive stays mounted; one that was adopted
    // before this call goes too.
    unmountMemoryData();

    const std::vector<std::string> dirs = programDirs();
    if(text.empty())
        text = loadInitScriptFromMounts(dirs);
    if(text.empty()) {
        std::vector<std::string> archives;
        for(const std::string& dir : dirs)
            archives.push_back(dir + "/data.zip");
        text = loadInitScriptFromMounts(archives);
    }
    return findCompactName(text);
}

// Makes the name absolute and looks for it in order: as given, in the layout, then below "/mods",
// "/data" and "/modules". The first hit wins, so a mod can replace a data file.
std::string ResourceManager::resolvePath(std::string path)
{
    if(!path.starts_with("/")) {
        std::string absolute = "/";
        if(m_sourcePath)
            absolute += m_sourcePath();
        absolute += '/';
        absolute += path;
        path = std::move(absolute);
    }
    // If m_sourcePath gives "/modules/a", the name "b.lua" becomes "//modules/a/b.lua" and here
    // "/modules/a/b.lua".
    stdext::replace_all(path, "//", "/");

    const auto pick = [](const std::string& candidate, std::string& result) {
        if(exists(candidate)) {
            result = candidate;
            return true;
        }
        // A file split into parts is known by its first one: "/a.dat.part1" makes "/a.dat" resolve
        // to "/a.dat.part", without the digit.
        if(exists(candidate + ".part1")) {
            result = candidate + ".part";
            return true;
        }
        return false;
    };

    std::string result;
    if(pick(path, result))
        return result;
    if(!m_layout.empty() && pick("/layouts/" + m_layout + path, result))
        return result;
    for(const char* root : {"/mods", "/data", "/modules"}) {
        if(pick(root + path, result))
            return result;
    }
    // Not found: the absolute path is returned all the same, so a later open fails with a name the
    // user can recognise.
    return path;
}

void ResourceManager::setLayout(std::string name)
{
    name = latin1Lower(std::move(name));
    // Without slashes the name stays a single folder below "/layouts".
    std::erase(name, '/');
    // An empty layout makes resolvePath skip the layout folder.
    if(name == "default")
        name.clear();
    if(!name.empty() && !exists("/layouts/" + name)) {
        g_logger.error(stdext::format("Layour %s doesn't exist, using default", name));
        name.clear();
    }
    m_layout = name;
}

std::shared_ptr<const std::string> ResourceManager::findDownload(const std::string& path) const
{
    if(!m_downloads || !path.starts_with("/downloads"))
        return nullptr;
    // Drops the 10 characters of the prefix: "/downloads/a.png" is asked for as "/a.png".
    return m_downloads(path.substr(10));
}

bool ResourceManager::fileExists(const std::string& name)
{
    if(name.starts_with("/downloads"))
        return m_downloads && m_downloads(name.substr(10)) != nullptr;
    std::string path = resolvePath(name);
    // resolvePath leaves out the part number, so the first part is checked: "/a.dat.part" becomes
    // "/a.dat.part1".
    if(path.find(".part") != std::string::npos)
        path += "1";
    PHYSFS_Stat stat;
    return PHYSFS_stat(path.c_str(), &stat) && stat.filetype != PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::directoryExists(const std::string& name)
{
    // This folder exists only as a name served by m_downloads, so PhysicsFS is not asked.
    if(name == "/downloads")
        return true;
    PHYSFS_Stat stat;
    return PHYSFS_stat(resolvePath(name).c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

std::string ResourceManager::readWholeFile(const std::string& path)
{
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if(!file)
        throwOpenError(path);
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string bytes;
    // Space is reserved only for a plausible length; an unknown one is reported as negative and
    // fails below.
    if(length > 0 && length <= INT32_MAX)
        bytes.resize(size_t(length));
    const PHYSFS_sint64 got = bytes.empty() ? 0 : PHYSFS_readBytes(file, bytes.data(), bytes.size());
    PHYSFS_close(file);
    // A file whose length is unknown or beyond 2 GiB, or a short read, must not pass as its content.
    if(length < 0 || length > INT32_MAX || got != length)
        stdext::throw_exception(stdext::format("unable to read file '%s': %s", path, physfsError()));
    return bytes;
}

std::string ResourceManager::readFileContents(const std::string& name)
{
    // Gives the bytes as stored; unlike loadFile, nothing is decrypted.
    const std::string path = resolvePath(name);
    if(auto download = findDownload(path))
        return *download;
    return readWholeFile(path);
}

bool ResourceManager::writeFileContents(const std::string& name, const std::string& data)
{
    // The name is used as given, relative to the write directory, without resolvePath.
    PHYSFS_File* file = PHYSFS_openWrite(name.c_str());
    if(!file) {
        g_logger.error(stdext::format("unable to open file for writing '%s': %s", name, physfsError()));
        return false;
    }
    const PHYSFS_sint64 written = PHYSFS_writeBytes(file, data.data(), data.size());
    const bool complete = written == PHYSFS_sint64(data.size());
    // Taken before closing, since the close may replace PhysicsFS's last error.
    std::string error = complete ? "" : physfsError();
    // Closing flushes buffered data, so a failure here means loss even when every byte was
    // accepted above.
    const bool closed = closePhysFsFile(file);
    if(complete && !closed)
        error = physfsError();
    if(!complete || !closed) {
        g_logger.error(stdext::format("unable to write file '%s': %s", name, error));
        return false;
    }
    return true;
}

bool ResourceManager::deleteFile(const std::string& name)
{
    // The name is looked up on the whole search path but deleted in the write directory, so a file
    // inside an archive stays.
    return PHYSFS_delete(resolvePath(name).c_str()) != 0;
}

bool ResourceManager::makeDir(const std::string& name)
{
    return PHYSFS_mkdir(name.c_str()) != 0;
}

std::vector<std::string> ResourceManager::listDirectoryFiles(const std::string& directory, bool fullPath, bool raw)
{
    const std::string dir = raw ? directory : resolvePath(directory);
    std::vector<std::string> files;
    if(char** list = PHYSFS_enumerateFiles(dir.c_str())) {
        for(char** entry = list; *entry; ++entry)
            files.push_back(fullPath ? dir + "/" + *entry : std::string(*entry));
        PHYSFS_freeList(list);
    }
    // Sorted so that the result does not depend on the order of the mounts; module discovery
    // relies on this order.
    std::sort(files.begin(), files.end());
    return files;
}

bool ResourceManager::isFileType(const std::string& name, const std::string& type) const
{
    return stdext::ends_with(name, "." + type);
}

std::string ResourceManager::guessFilePath(const std::string& name, const std::string& type) const
{
    return isFileType(name, type) ? name : name + "." + type;
}

bool ResourceManager::isEncodedFile(const std::string& path)
{
    std::string head;
    if(auto download = findDownload(path)) {
        head = download->substr(0, 10);
    } else {
        PHYSFS_File* file = PHYSFS_openRead(path.c_str());
        if(!file)
            throwOpenError(path);
        head.resize(10);
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, head.data(), head.size());
        PHYSFS_close(file);
        // Cut to what was really read, and to nothing after a failed read.
        head.resize(got > 0 ? size_t(got) : 0);
    }
    if(head.size() < 10)
        return false;
    // Either the "ENC3" mark or the start of a gzip stream.
    return head.starts_with("ENC3") || head.starts_with("\x1F\x8B\x08");
}

FileStreamPtr ResourceManager::openFile(const std::string& name, bool dontCache)
{
    const std::string path = resolvePath(name);
    // Reads straight from the open file only when the caller asks for no caching and the bytes
    // need no decoding. Otherwise loadFile brings the whole content into memory.
    if(m_encrypted || isEncodedFile(path) || !dontCache)
        return stdext::make_shared_object<FileStream>(path, loadFile(path));
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if(!file)
        throwOpenError(path);
    return stdext::make_shared_object<FileStream>(path, file, false);
}

FileStreamPtr ResourceManager::createFile(const std::string& name)
{
    PHYSFS_File* file = PHYSFS_openWrite(name.c_str());
    if(!file)
        stdext::throw_exception(stdext::format("failed to create file '%s': %s", name, physfsError()));
    return stdext::make_shared_object<FileStream>(name, file, true);
}

bool ResourceManager::decryptFile(const std::string& path, std::string& out, bool partMode)
{
    // Without a decoder no file is in the AES form.
    return m_decoder && m_decoder->decryptFile(path, out, partMode);
}

bool ResourceManager::decryptBuffer(std::string& buffer)
{
    if(m_decoder)
        return m_decoder->decryptBuffer(buffer, m_checksumMask);
    // Without a decoder the buffer stays unchanged, and only one of 4 bytes or fewer counts as
    // success.
    return buffer.size() < 5;
}

// Loads a whole file, decoded as the data requires. Once the mode is decided as plain, files are
// read and passed through decryptBuffer; in the encrypted or still undecided mode, decryptFile is
// tried first.
std::string ResourceManager::loadFile(const std::string& name)
{
    const std::string path = resolvePath(name);
    if(auto download = findDownload(path))
        return *download;
    if(path.find("/bot/") != std::string::npos)
        return readWholeFile(path);

    std::string buffer;
    // The mode as this read found it: a read on another thread may decide it meanwhile.
    const bool decided = m_modeDecided;
    if(decided && !m_encrypted) {
        buffer = readWholeFile(path);
        // A failure matters only with a checksum mask set and for a name outside the skip list.
        if(!decryptBuffer(buffer) && m_checksumMask != 0 && !isSkipListed(name))
            g_logger.fatal(stdext::format("unable to decrypt file: %s", path));
    } else if(decryptFile(path, buffer, false)) {
        if(!m_encrypted) {
            // The first file that decrypts this way switches all later reads to the encrypted
            // mode.
            m_encrypted = true;
            m_modeDecided = true;
        }
    } else {
        // An already decided mode is the encrypted one here, so a file that does not decrypt is an
        // error unless its kind is listed. While undecided, the same outcome means the data is
        // plain.
        if(!isSkipListed(name) && decided)
            g_logger.fatal(stdext::format("unable to decrypt file: %s", path));
        buffer = readWholeFile(path);
        m_modeDecided = true;
    }

    // An empty result is read again as stored, which also throws if the file cannot be opened.
    if(buffer.empty())
        buffer = readWholeFile(path);
    return buffer;
}

void ResourceManager::readFileStream(const std::string& name, std::iostream& stream)
{
    const std::string text = loadFile(name);
    if(text.empty()) {
        // Without text the stream is put at its end, so a reader's loop stops at once.
        stream.setstate(std::ios::eofbit);
        return;
    }
    // Old end or error flags would make the write fail, so they are cleared first.
    stream.clear();
    stream.write(text.data(), std::streamsize(text.size()));
    stream.seekg(0, std::ios::beg);
}
