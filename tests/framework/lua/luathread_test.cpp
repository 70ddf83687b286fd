/*
 * Checks that objects with Lua fields can lose their last reference on another thread. The object
 * dies at once, but its fields table stays referenced until the Lua thread releases pending
 * references.
 */
#include "luatest.h"

#include <thread>

using LuaObjectThreads = LuaTest;

TEST_F(LuaObjectThreads, ObjectReleasedOnAnotherThreadLeavesItsFieldsForTheLuaThread)
{
    auto widget = stdext::make_shared_object<LuaTestWidget>();
    luaInterface.pushString("value");
    widget->setField("key");
    // Kept aside because the object that knows this reference is about to be destroyed.
    const int ref = widget->getFieldsTableRef();

    std::thread([object = std::move(widget)]() mutable { object = nullptr; }).join();
    EXPECT_EQ(LuaTestWidget::destroyed, initialDestroyed + 1);

    // The reference still leads to the table, since the other thread may not touch the Lua state.
    luaInterface.getRef(ref);
    EXPECT_TRUE(luaInterface.isTable()) << "released off the Lua thread";
    luaInterface.pop();

    luaInterface.releasePendingRefs();
    luaInterface.getRef(ref);
    EXPECT_FALSE(luaInterface.isTable());
    luaInterface.pop();
}

TEST_F(LuaObjectThreads, ManyThreadsReleaseWhileScriptsRun)
{
    constexpr int objects = 200;
    std::vector<stdext::shared_object_ptr<LuaTestWidget>> widgets;
    for(int i = 0; i < objects; ++i) {
        widgets.push_back(stdext::make_shared_object<LuaTestWidget>());
        luaInterface.pushInteger(i);
        widgets.back()->setField("index");
    }
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; ++t) {
        // Each thread holds 50 of the 200 pointers; thread 1 takes 50 to 99.
        std::vector<stdext::shared_object_ptr<LuaTestWidget>> share(widgets.begin() + t * objects / 4, widgets.begin() + (t + 1) * objects / 4);
        threads.emplace_back([share = std::move(share)]() mutable { share.clear(); });
    }
    // Races with the threads, so a last release can fall on either side.
    widgets.clear();
    // The many small tables keep the Lua allocator and collector busy during the releases.
    for(int i = 0; i < 50; ++i)
        EXPECT_EQ(run("local t = {} for i = 1, 100 do t[i] = {} end return #t"), "100");
    for(auto& thread : threads)
        thread.join();
    luaInterface.collectGarbage();
    EXPECT_EQ(LuaTestWidget::destroyed, initialDestroyed + objects);
}
