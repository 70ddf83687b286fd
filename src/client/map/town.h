/*
 * Stores a town's id, name and temple position, with no checks on the values. Both pairs of
 * position accessors work on the same field, so a change through one shows through the other. The
 * name and position getters return references into the object, valid while it lives.
 */
#pragma once

#include <client/things/position.h>

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <string>

// A town of the loaded map: an id, a name and the temple position.
class Town : public LuaObject
{
public:
    Town() = default;
    Town(uint32_t id, const std::string& name, const Position& templePos) : m_id(id), m_name(name), m_templePos(templePos) {}

    void setId(uint32_t id) { m_id = id; }
    void setName(const std::string& name) { m_name = name; }
    void setPos(const Position& position) { m_templePos = position; }
    void setTemplePos(const Position& position) { m_templePos = position; }
    uint32_t getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    const Position& getPos() const { return m_templePos; }
    const Position& getTemplePos() const { return m_templePos; }

private:
    uint32_t m_id = 0;
    std::string m_name;
    Position m_templePos;
};

using TownPtr = stdext::shared_object_ptr<Town>;
