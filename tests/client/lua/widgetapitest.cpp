/*
 * Builds and removes what the widget tests share. For the suite, a temporary folder is mounted in
 * PhysicsFS, the UI manager is started and a small generated file of item and creature types is
 * read. For a test, the Lua event counter is installed and later removed, and the sprite manager
 * is reset. The helpers write into the mounted folder, so they work only between the suite's
 * set-up and teardown.
 */
#include "widgetapitest.h"
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "framework/core/tempdir.h"
#include "client/support/spritemanageraccess.h"
#include "client/support/thingtypesstate.h"

#include <client/game/game.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>
#include <framework/markup/vkmlnode.h>

#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// The game and the written type file both use this version; they have to agree for the file to be
// read as it was laid out.
constexpr int ClientVersion = 860;
std::unique_ptr<TempDir> folder;
ThingTypesState thingTypes;

} // namespace

void WidgetApiTest::SetUpTestSuite()
{
    folder = std::make_unique<TempDir>();
    ASSERT_NE(PHYSFS_mount(folder->file("").c_str(), "/", 0), 0);
    g_ui.init();
    // Item types 100 (plain), 101 (stackable) and 102; creature types 1 to 3, a column a direction.
    g_game.setClientVersion(ClientVersion);
    g_game.enableFeature(18);
    // The types in place are saved before `init` and the read below change them, and the suite's
    // teardown restores them.
    thingTypes.save();
    g_things.init();
    datwriter::File file;
    file.items = {datwriter::Entry{}, datwriter::Entry{{datwriter::Attribute::flag(ThingAttrStackable)}},
                  datwriter::Entry{}};
    file.creatures.assign(3, datwriter::Entry{{}, {datwriter::FrameGroup{.patternX = 4}}});
    FileStream types("/widgets.dat", datwriter::fileBytes(file, datwriter::Layout::of(ClientVersion, true, false, false)));
    g_things.readDat(types);
}

void WidgetApiTest::TearDownTestSuite()
{
    thingTypes.restore();
    g_game.resetFeatures();
    g_game.setClientVersion(0);
    g_ui.terminate();
    // Events still queued run while the folder is mounted.
    g_dispatcher.poll();
    PHYSFS_unmount(folder->file("").c_str());
    folder.reset();
}

void WidgetApiTest::SetUp()
{
    // The handler replaces the widget's field and stores the arguments without the widget itself.
    // `lastEvent` is shared by all counted events, so it holds the latest one of any kind.
    run(R"(
events = {}
function count(widget, field)
  events[field] = 0
  widget[field] = function(self, ...) events[field] = events[field] + 1 lastEvent = {...} end
end
)");
}

void WidgetApiTest::TearDown()
{
    // Collecting right away frees what the script no longer refers to before the managers are
    // reset.
    run("events = nil count = nil lastEvent = nil collectgarbage()");
    SpriteManagerAccess::reset(g_sprites);
    g_dispatcher.poll();
    ClientLuaTest::TearDown();
}

void WidgetApiTest::writeFile(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = folder->file(name);
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

void WidgetApiTest::removeFile(const std::string& name) { std::filesystem::remove_all(folder->file(name)); }

void WidgetApiTest::loadSprites(int count)
{
    std::vector<sprwriter::ClassicSprite> sprites;
    for(int i = 0; i < count; ++i) {
        // The red value tells the sprites apart: 0, 60, 120 and 180 for the default four. From the
        // sixth sprite on it wraps, 300 becoming 44.
        const sprwriter::Pixel pixel{uint8_t(60 * i), 200, 0, 255};
        sprites.push_back({true, sprwriter::runs({{0, std::vector<sprwriter::Pixel>(32 * 32, pixel)}})});
    }
    writeFile("widgets.spr", sprwriter::classicFile(1, sprites));
    ASSERT_EQ(run("return g_sprites.loadSpr('/widgets')"), "true");
    g_dispatcher.poll();
}
