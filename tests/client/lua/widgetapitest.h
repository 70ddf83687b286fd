#pragma once

#include "clientluatest.h"

#include <string>

// The game widgets driven from Lua: a folder of the test's files mounted at
// the root of PhysicsFS, the UI manager up for styles, item types 100 to 102
// (101 stacks) and creature types 1 to 3, and a Lua helper
// `count(widget, field)` that counts the widget's event in `events[field]`.
// Widgets a test makes are destroyed by its chunk (a widget and its layout
// hold each other).
class WidgetApiTest : public ClientLuaTest
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A file of the mounted folder, as "/name" names it; folders are made as needed.
    static void writeFile(const std::string& name, const std::string& bytes);
    static void removeFile(const std::string& name);
    // A classic sprite file of `count` sprites, each 32 x 32 of one colour, loaded by g_sprites.
    void loadSprites(int count = 4);
};
