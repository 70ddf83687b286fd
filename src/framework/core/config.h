#pragma once

#include <framework/lua/luaobject.h>
#include <framework/markup/declarations.h>

#include <string>
#include <vector>

class Config;
using ConfigPtr = stdext::shared_object_ptr<Config>;

// A markup document bound to a file, seen as flat keys: the tags of its
// top-level nodes. Every node it writes is unique, so a key occurs once.
// Without a document (after unload) reads give empty results and writes do nothing.
class Config : public LuaObject
{
public:
    Config();

    // Names the object after `file` (even when reading fails) and reads it. A file
    // of the write directory that does not parse is moved aside at once, to its
    // name + ".bad" (".bad.1", ".bad.2", ... when that is taken).
    bool load(const std::string& file);
    // Forgets the document and the file name.
    bool unload();
    // Writes the whole document to its file; the old file stays until the new one is complete.
    bool save();

    void setValue(const std::string& key, const std::string& value);
    void setList(const std::string& key, const std::vector<std::string>& values);
    std::string getValue(const std::string& key);
    std::vector<std::string> getList(const std::string& key);
    bool exists(const std::string& key);
    void remove(const std::string& key);
    void setNode(const std::string& key, const VKMLNodePtr& node);
    void mergeNode(const std::string& key, const VKMLNodePtr& node);
    VKMLNodePtr getNode(const std::string& key);
    // The number of tags under which the key's node has children (not the number of children).
    int getNodeSize(const std::string& key);
    std::string getFileName() const { return m_fileName; }

private:
    std::string m_fileName;
    VKMLDocumentPtr m_document;
};
