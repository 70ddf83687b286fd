/*
 * Keeps settings as keyed nodes of one document and moves them between memory and a file. Loading
 * parses the file into a new document; saving emits the document and swaps it in through a
 * temporary file. Lookups go through getNode, which yields null for a missing key or after unload,
 * so readers then return empty results. Changes stay in memory until save is called.
 */
#include "config.h"
#include "logger.h"
#include "resourcemanager.h"

#include <framework/markup/vkmldocument.h>

#include <boost/token_functions.hpp>

#include <filesystem>
#include <system_error>

#include <physfs.h>

namespace {

// Writes through a temporary file in the write directory and renames it over
// the target, so a failed write leaves the previous file as it was.
bool replaceFileContents(const std::string& name, const std::string& data)
{
    const std::string temporary = name + ".tmp";
    if(!g_resources.writeFileContents(temporary, data))
        return false;
    const std::filesystem::path writeDir = g_resources.getWriteDir();
    // relative_path drops a leading slash; joining an absolute path would otherwise discard the
    // write directory.
    const std::filesystem::path from = writeDir / std::filesystem::path(temporary).relative_path();
    const std::filesystem::path to = writeDir / std::filesystem::path(name).relative_path();
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if(ec) {
        g_logger.error("unable to replace file '" + name + "': " + ec.message());
        // The message is built before this call because the call overwrites ec.
        std::filesystem::remove(from, ec);
        return false;
    }
    return true;
}

// Where the file named in the search path lies on disk, for messages a user acts on.
std::string diskPath(const std::string& name)
{
    const char* dir = PHYSFS_getRealDir(name.c_str());
    return dir ? (std::filesystem::path(dir) / std::filesystem::path(name).relative_path()).string() : name;
}

// The first of name + ".bad", ".bad.1", ".bad.2", ... that does not exist.
std::filesystem::path freeAsideName(const std::filesystem::path& file)
{
    std::filesystem::path aside = file;
    aside += ".bad";
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as taken. If "a.bad" exists
    // and "a.bad.1" does not, the result is "a.bad.1".
    for(int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += ".bad." + std::to_string(n);
    }
    return aside;
}

// Keeps a file of the write directory that did not parse under a name of its own,
// beside any kept before.
void moveAside(const std::string& name)
{
    const std::filesystem::path file = std::filesystem::path(g_resources.getWriteDir()) / std::filesystem::path(name).relative_path();
    std::error_code ec;
    // A file that was found elsewhere in the search path is not in the write directory, so it
    // stays where it is.
    if(!std::filesystem::is_regular_file(file, ec))
        return;
    const std::filesystem::path aside = freeAsideName(file);
    std::filesystem::rename(file, aside, ec);
    if(ec)
        g_logger.error("Unable to move configuration file '" + file.string() + "' aside: " + ec.message());
    else
        g_logger.warning("Configuration file '" + file.string() + "' could not be parsed; kept as '" + aside.string() + "'");
}

} // namespace

Config::Config() : m_document(VKMLDocument::create()) {}

// The name is stored before any check, so save() can later create a file that was missing. On
// failure the previous document stays in place, since the assignment happens only after a
// successful parse.
bool Config::load(const std::string& file)
{
    m_fileName = file;
    if(file.empty() || !g_resources.fileExists(file))
        return false;
    try {
        m_document = VKMLDocument::parse(file);
        return true;
    } catch(const stdext::exception& e) {
        g_logger.error("Unable to parse configuration file '" + diskPath(file) + "': " + e.what());
    } catch(const boost::escaped_list_error& e) {
        g_logger.error("Unable to parse configuration file '" + diskPath(file) + "': " + e.what());
    }
    // Moving the unparsed file away keeps a later save() from overwriting its text.
    moveAside(file);
    return false;
}

// Afterwards reads find nothing and changes are ignored until a load parses a file.
bool Config::unload()
{
    if(m_fileName.empty() || !m_document)
        return false;
    m_document = nullptr;
    m_fileName.clear();
    return true;
}

bool Config::save()
{
    if(m_fileName.empty() || !m_document)
        return false;
    m_document->setSource(m_fileName);
    return replaceFileContents(m_fileName, m_document->emit());
}

// An empty value deletes the key. Otherwise the node is marked unique and any node already under
// the key is left for addChild to deal with.
void Config::setValue(const std::string& key, const std::string& value)
{
    if(key.empty() || !m_document)
        return;
    if(value.empty()) {
        remove(key);
        return;
    }
    VKMLNodePtr node = VKMLNode::create(key, true);
    node->setValue(value);
    m_document->addChild(node);
}

// The old list goes first, so an empty list simply deletes the key.
void Config::setList(const std::string& key, const std::vector<std::string>& values)
{
    remove(key);
    if(values.empty() || !m_document)
        return;
    VKMLNodePtr node = VKMLNode::create(key, true);
    for(const std::string& value : values)
        node->writeIn(value);
    m_document->addChild(node);
}

std::string Config::getValue(const std::string& key)
{
    VKMLNodePtr node = getNode(key);
    return node ? node->value<std::string>() : std::string();
}

// A missing key and a node without children both give an empty list; exists() tells them apart.
std::vector<std::string> Config::getList(const std::string& key)
{
    std::vector<std::string> list;
    if(VKMLNodePtr node = getNode(key)) {
        for(const VKMLNodePtr& child : node->children())
            list.push_back(child->value<std::string>());
    }
    return list;
}

bool Config::exists(const std::string& key)
{
    return getNode(key) != nullptr;
}

void Config::remove(const std::string& key)
{
    if(VKMLNodePtr node = getNode(key))
        m_document->removeChild(node);
}

// With a null node this only removes the key, because mergeNode then returns early.
void Config::setNode(const std::string& key, const VKMLNodePtr& node)
{
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const VKMLNodePtr& node)
{
    if(!m_document || !node)
        return;
    // The caller's own node is retagged and marked unique, not a copy of it.
    node->setTag(key);
    node->setUnique(true);
    m_document->addChild(node);
}

VKMLNodePtr Config::getNode(const std::string& key)
{
    return m_document ? m_document->get(key) : nullptr;
}

// Returns 0 for a missing key as well as for a node whose count is zero.
int Config::getNodeSize(const std::string& key)
{
    VKMLNodePtr node = getNode(key);
    return node ? static_cast<int>(node->tagCount()) : 0;
}
