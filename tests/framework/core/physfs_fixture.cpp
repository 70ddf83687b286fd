/*
 * Gives tests temporary folders, whole-file reading and writing, zip archives built in memory, and
 * a PhysicsFS that starts and stops around each test. SetUp redirects XDG_DATA_HOME and the
 * current directory into the temporary root, and TearDown puts both back. Both are state of the
 * whole process, so tests built on this fixture cannot run side by side in one process.
 */
#include "physfs_fixture.h"

#include <cstdlib>
#include <fstream>
#include <list>
#include <random>
#include <stdexcept>

#include <physfs.h>
#include <zip.h>

namespace testfs {

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "vk-test-XXXXXX").string();
    if(!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Links are resolved so that the path compares equal to the one the system reports for the
    // current directory.
    m_path = std::filesystem::canonical(pattern);
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if(!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string makeZip(const std::map<std::string, std::string>& files)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's reference to the source. This extra one keeps the buffer
    // alive for reading the result below, and zip_source_free releases it at the end.
    zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if(!archive)
        throw std::runtime_error("zip_open_from_source failed");
    std::list<std::string> contents; // must outlive zip_close
    for(const auto& [name, bytes] : files) {
        // A list never moves its elements, so the pointer given to libzip stays valid while more
        // files are added.
        const std::string& data = contents.emplace_back(bytes);
        zip_source_t* entry = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), entry, ZIP_FL_OVERWRITE);
        if(index < 0)
            throw std::runtime_error("zip_file_add failed");
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    if(zip_close(archive) != 0)
        throw std::runtime_error("zip_close failed");
    zip_source_open(source);
    zip_source_seek(source, 0, SEEK_END);
    std::string bytes(size_t(zip_source_tell(source)), '\0');
    zip_source_seek(source, 0, SEEK_SET);
    zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    zip_source_free(source);
    return bytes;
}

std::string noise(size_t length)
{
    // The fixed seed yields the same bytes on every run, so archive sizes do not vary between
    // runs.
    std::mt19937 random(12345);
    std::string bytes(length, '\0');
    for(char& c : bytes)
        c = char(random() & 0xFF);
    return bytes;
}

void PhysFsTest::SetUp()
{
    // Death tests start afresh rather than fork a process that other threads may share.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_xdg = m_root.path() / "xdg";
    m_cwd = m_root.path() / "cwd";
    std::filesystem::create_directories(m_xdg);
    std::filesystem::create_directories(m_cwd);
    // The flag tells a variable that was unset from one that was set to nothing, so TearDown can
    // restore either state.
    if(const char* xdg = std::getenv("XDG_DATA_HOME")) {
        m_hadXdg = true;
        m_previousXdg = xdg;
    }
    setenv("XDG_DATA_HOME", m_xdg.c_str(), 1);
    m_previousCwd = std::filesystem::current_path();
    std::filesystem::current_path(m_cwd);
    ASSERT_TRUE(PHYSFS_init(nullptr)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    // PhysicsFS ignores symbolic links by default and forgets this setting on PHYSFS_deinit, so it
    // is given again after each start.
    PHYSFS_permitSymbolicLinks(1);
}

void PhysFsTest::TearDown()
{
    // Fails while a file is open: the test that left it open fails, not the next one.
    EXPECT_TRUE(PHYSFS_deinit()) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    // The process has to leave m_cwd before m_root is destroyed, because that removes the folder.
    std::filesystem::current_path(m_previousCwd);
    if(m_hadXdg)
        setenv("XDG_DATA_HOME", m_previousXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

void PhysFsTest::mount(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(PHYSFS_mount(dir.c_str(), nullptr, 0)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}

} // namespace testfs
