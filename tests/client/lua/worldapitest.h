#pragma once

#include "client/map/mapfilestest.h"

#include <framework/lua/luaobject.h>

#include <string>

// The map-file tests' world (generated thing types, VKB item types over them,
// PhysicsFS over a fresh folder that is also the write directory) reached
// through the script API. What a test changes of the map, the world
// managers, the sprites and the game is reset afterwards. PhysicsFS, which the
// program's environment starts with nothing mounted, is started afresh for
// the test's folder and handed back the same way.
class WorldApiTest : public MapFilesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A chunk's first result as text, or "error: " and the message.
    std::string run(const std::string& chunk);
    // A chunk that may call expect(name, got, want), fails(name, f, text)
    // and keys(t); answers the cases that went wrong, one a line, or "".
    std::string check(const std::string& chunk);
    static void setGlobalObject(const std::string& name, const LuaObjectPtr& object);
};
