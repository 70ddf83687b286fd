// A square described again with the items it already holds.
#include "worldreadertest.h"
#include "client/support/minimapmanageraccess.h"
#include "client/support/vkbmitemwriter.h"

#include <client/map/minimapmanager.h>
#include <client/map/minimaprecords.h>
#include <client/things/monster.h>

#include <framework/core/filestream.h>
#include <framework/ui/uiwidget.h>

#include <physfs.h>

#include <functional>
#include <sstream>
#include <vector>

namespace {

using namespace worldmessages;

// The tests describe, dress and inspect this one square. The case that moves an item by script
// uses x 101, one square over, so the mismatch shows in the snapshot.
const Position Here(100, 100, 7);

// The tests here compare two runs over the same bytes. asNewItems gives the reference, in which
// the old items cannot be kept; the second run leaves the reader free to keep them. Equal
// snapshots mean that keeping an item made no visible difference, so state added to tiles or items
// needs a place in snapshot() or a difference in it goes unnoticed.
class MapRedescriptionTest : public WorldReaderTest
{
protected:
    // Coins sit in the middle, at stack position 1, with a count of 3. The cases rely on that
    // index, both in itemAt(1) and when they change the record in a description.
    std::vector<ItemRecord> stack() const { return {itemRecord("grass"), itemRecord("coins", 3), itemRecord("stone")}; }

    static std::string bytesOf(const std::vector<ItemRecord>& items, uint16_t groundSpeed = 0, uint8_t blocking = 0)
    {
        ServerMessageWriter w;
        tileStart(w, groundSpeed, blocking);
        for(const ItemRecord& record : items)
            item(w, record, false);
        // The closing skip of 0 belongs to the description: without it the reading fails, as the
        // test that cuts the bytes short expects.
        skip(w, 0);
        return w.bytes();
    }
    // The error text, empty when the description was read to its end.
    std::string describe(const std::string& bytes)
    {
        const auto msg = stdext::make_shared_object<InputMessage>();
        msg->setBuffer(bytes);
        try {
            protocol->setTileDescription(msg, Here);
        } catch(const std::exception& e) {
            return e.what();
        }
        // Bytes left over count as an error too, so a reader that stops early cannot pass for a
        // complete reading.
        return msg->getUnreadSize() == 0 ? "" : "bytes left";
    }
    // Ground speed and blocking both go out as 0 here. Tests that need other values build the
    // bytes themselves with bytesOf.
    std::string describe(const std::vector<ItemRecord>& items) { return describe(bytesOf(items)); }

    // Gives null when nothing lies at that position or when the thing there is not an item, so a
    // caller that dereferences the result must have described the stack first.
    static ItemPtr itemAt(int stackPos)
    {
        const ThingPtr thing = g_map.getThing(Here, stackPos);
        return thing && thing->isItem() ? ItemPtr(static_cast<Item*>(thing.get())) : nullptr;
    }

    // What anyone could see of the square, its tile and its things.
    static std::string snapshot()
    {
        std::ostringstream out;
        const TilePtr& tile = g_map.getTile(Here);
        if(!tile)
            return "no tile";
        out << "speed " << tile->getGroundSpeed() << " blocking " << tile->isBlocking() << " house " << tile->getHouseId()
            << " flags " << tile->getFlags() << " selected " << tile->isSelected() << " fill " << tile->getFill().toString()
            << " redraws " << tile->getRedrawCount() << " text '" << tile->getText() << "' effects "
            << tile->getEffects().size() << " texts " << g_map.getStaticTexts().size() << " |";
        for(const ThingPtr& thing : tile->getThings()) {
            // Things that are not items leave just a word in the text, so their place in the order
            // is compared but not their state.
            auto* item = dynamic_cast<Item*>(thing.get());
            if(!item) {
                out << " creature";
                continue;
            }
            // The fields table reference is part of the text, so an old item kept along with its
            // script fields would differ from a new one. The last value is 1 when the thing's own
            // position agrees with the square it lies on.
            out << " " << item->getServerId() << "/" << item->getId() << "x" << item->getCountOrSubType()
                << (item->isMarked() ? " marked" : "") << (item->isHidden() ? " hidden" : "") << " '" << item->getShader()
                << "' " << item->getColor().toString() << " r" << int(item->getRarityId()) << " u" << int(item->getUpgradeLevel())
                << " q" << item->getQuickLootFlags() << " at" << item->getAttributes().size() << " t'" << item->getTooltip()
                << "' c" << item->getContainerItems().size() << " f" << item->getFieldsTableRef()
                << " p" << (thing->getPosition() == Here);
        }
        // The minimap record joins the text only while a minimap exists, so two snapshots can be
        // compared only if both were taken with one or both without.
        if(g_minimapManager.hasMinimap()) {
            const MinimapTile record = g_minimapManager.copyTile(Here);
            out << " | minimap " << int(record.flags) << " " << int(record.color) << " " << int(record.speed);
        }
        return out.str();
    }

    // The square after the described items went onto it as new ones: the
    // same description with every old item held elsewhere, so none can stay.
    std::string asNewItems(const std::function<void(Tile&)>& dress, const std::string& bytes, std::string& error)
    {
        g_map.clean();
        // The log is emptied before the first description, so afterwards it holds the events of
        // both descriptions and of the dressing. A run to be compared with this one has to clear
        // it at the same point.
        gameeventlog::clear();
        describe(stack());
        dress(*g_map.getTile(Here));
        // Copying the vector adds a reference to each thing on the tile. It has to live until the
        // description has been read, since these references are what rule out keeping the old
        // items.
        const std::vector<ThingPtr> held = g_map.getTile(Here)->getThings();
        error = describe(bytes);
        return snapshot();
    }
};

TEST_F(MapRedescriptionTest, ItemsStayOnlyWhereNoOneCouldTellThemFromNewOnes)
{
    using Held = stdext::shared_object_ptr<LuaObject>;
    struct Case
    {
        const char* name;
        // Puts the square into the state under test, between the first description and the second.
        // Whatever is stored in held keeps a reference through the second description.
        std::function<void(Tile& tile, Item& coins, Held& held)> dress;
        std::vector<ItemRecord> described;
    };
    // Returns a full stack in which just the coins record differs, so a mismatch comes from that
    // one property.
    auto coinsWith = [this](auto change) {
        std::vector<ItemRecord> items = stack();
        change(items[1]);
        return items;
    };
    const std::vector<ItemRecord> same = stack();
    // Some cases dress the old coins or tile and describe the same stack; others leave the square
    // alone and change the description, such as a count of 4 where the coins had 3. The case with
    // both uses two shader names of seven letters, "glowing" and "outline", so comparing lengths
    // alone would not tell them apart.
    const Case cases[] = {
        {"held elsewhere", [](Tile&, Item& coins, Held& held) { held = Held(&coins); }, same},
        {"script fields", [](Tile&, Item& coins, Held&) { luaInterface.pushBoolean(true); coins.setField("seen"); }, same},
        {"marked", [](Tile&, Item& coins, Held&) { coins.setMarked("#ff0000"); }, same},
        {"hidden", [](Tile&, Item& coins, Held&) { coins.hide(); }, same},
        {"moved by a script", [](Tile&, Item& coins, Held&) { coins.setPosition(Position(101, 100, 7)); }, same},
        {"a shader", [](Tile&, Item& coins, Held&) { coins.setShader("outline"); }, same},
        {"a colour", [](Tile&, Item& coins, Held&) { coins.setColor(Color::red); }, same},
        {"a text", [](Tile&, Item& coins, Held&) { coins.setText("note"); }, same},
        {"a tooltip", [](Tile&, Item& coins, Held&) { coins.setTooltip("tip"); }, same},
        {"contents", [this](Tile&, Item& coins, Held&) { coins.addContainerItem(Item::create(id("stone"))); }, same},
        {"a rarity", [](Tile&, Item& coins, Held&) { coins.setRarityId(2); }, same},
        {"a custom attribute", [](Tile&, Item& coins, Held&) { coins.setCustomAttribute(5, 9); }, same},
        {"a description", [](Tile&, Item& coins, Held&) { coins.setDescription("old"); }, same},
        {"an action id", [](Tile&, Item& coins, Held&) { coins.setActionId(100); }, same},
        {"a unique id", [](Tile&, Item& coins, Held&) { coins.setUniqueId(200); }, same},
        {"a door id", [](Tile&, Item& coins, Held&) { coins.setDoorId(3); }, same},
        {"a teleport destination", [](Tile&, Item& coins, Held&) { coins.setTeleportDestination(Position(1, 2, 7)); }, same},
        {"attributes from a map file", [](Tile&, Item& coins, Held&) {
             const auto file = stdext::make_shared_object<FileStream>("/node.bin", vkbm::itemNode(0, vkbm::u8(ItemAttrActionId) + vkbm::u16(100)));
             const BinaryTreePtr node = file->getBinaryTree();
             // One byte and one 16-bit value are taken off the node first, so that unserializeItem
             // starts at the attributes that follow them.
             node->getU8();
             node->getU16();
             coins.unserializeItem(node);
         }, same},
        {"another count", [](Tile&, Item&, Held&) {}, coinsWith([](ItemRecord& r) { r.countOrSubType = 4; })},
        {"a described shader", [](Tile&, Item&, Held&) {}, coinsWith([](ItemRecord& r) { r.shader = "outline"; })},
        {"another shader as long", [](Tile&, Item& coins, Held&) { coins.setShader("glowing"); },
         coinsWith([](ItemRecord& r) { r.shader = "outline"; })},
        {"a described rarity", [](Tile&, Item&, Held&) {}, coinsWith([](ItemRecord& r) { r.rarity = 3; })},
        {"a described tier", [](Tile&, Item&, Held&) {}, coinsWith([](ItemRecord& r) { r.tier = 2; })},
        {"another item", [](Tile&, Item&, Held&) {}, coinsWith([this](ItemRecord& r) { r = itemRecord("vial", 2); })},
        {"an item more", [](Tile&, Item&, Held&) {}, {itemRecord("grass"), itemRecord("coins", 3), itemRecord("stone"), itemRecord("bag")}},
        {"an item fewer", [](Tile&, Item&, Held&) {}, {itemRecord("grass"), itemRecord("coins", 3)}},
        {"another order", [](Tile&, Item&, Held&) {}, {itemRecord("grass"), itemRecord("stone"), itemRecord("coins", 3)}},
        {"tile held elsewhere", [](Tile& tile, Item&, Held& held) { held = Held(&tile); }, same},
        {"tile text", [](Tile& tile, Item&, Held&) { tile.setText("sign", Color::white); }, same},
        {"tile widget", [](Tile& tile, Item&, Held& held) {
             const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
             tile.setWidget(widget);
             // The reference keeps the widget alive after the tile has let go of it, so the loop
             // below can still ask whether it was destroyed.
             held = widget;
         }, same},
        {"a creature on the square", [](Tile& tile, Item&, Held&) {
             const auto rat = stdext::make_shared_object<Monster>();
             rat->setId(0x40000001);
             tile.addThing(rat, -1);
         }, same},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        Held held;
        const std::string bytes = bytesOf(c.described);
        const std::string reference = asNewItems([&](Tile& tile) { c.dress(tile, *itemAt(1), held); }, bytes, error);
        // A reference taken from a failed reading would prove nothing, so the test stops here
        // rather than compare with it.
        ASSERT_EQ(error, "");
        // The reference run's object is let go and queued work is run before the second run, so
        // neither reaches into it.
        held = nullptr;
        g_dispatcher.poll();

        g_map.clean();
        describe(stack());
        // The pointer from itemAt(1) is a temporary that ends with this statement. Kept in a
        // variable, it would be one more holder of the coins during the description, and each case
        // would turn into the "held elsewhere" one.
        c.dress(*g_map.getTile(Here), *itemAt(1), held);
        EXPECT_EQ(describe(bytes), "");
        EXPECT_EQ(snapshot(), reference);
        const TilePtr& tile = g_map.getTile(Here);
        ASSERT_TRUE(tile);
        // This matters when held is the tile itself: the square must then have a different tile.
        // The loop below does the same for a held item, which must no longer lie on the square.
        // With held null, both checks pass trivially.
        EXPECT_NE(tile.get(), held.get());
        for(const ThingPtr& thing : tile->getThings())
            EXPECT_NE(thing.get(), held.get());
        // The cast gives null for a null pointer as well as for other objects, so this check runs
        // just for the tile widget case.
        if(const auto* widget = dynamic_cast<UIWidget*>(held.get())) {
            EXPECT_TRUE(widget->isDestroyed());
        }
        held = nullptr;
        g_dispatcher.poll();
    }
}

// Items made before the item types changed take the server id a new item finds.
TEST_F(MapRedescriptionTest, ItemsStayOnlyWithTheServerIdOfTheItemTypesNow)
{
    // Builds an items.xml text that ties the given server id to the client id of coins. The
    // described bytes stay the same through the test while the server id behind them changes.
    auto coinsAt = [this](int serverId) {
        return "<items><item id=\"" + std::to_string(serverId) + "\" name=\"coins\"><attribute key=\"clientid\" value=\"" +
               std::to_string(id("coins")) + "\"/></item></items>";
    };
    // The order matters, as each change builds on the item types left by the one before: coins go
    // to 500, then 600, then 700.
    const struct
    {
        const char* name;
        std::function<void()> change;
        uint16_t serverId;
    } cases[] = {
        {"items.xml read", [&] { g_things.items().readXml(coinsAt(500), "items.xml"); }, 500},
        {"another type for the client id", [&] { g_things.items().readXml(coinsAt(600), "items.xml"); }, 600},
        {"the type's server id set", [this] { g_things.findItemTypeByClientId(id("coins"))->setServerId(700); }, 700},
    };
    // The square is not cleaned between rounds, so each round meets items made under the previous
    // types. In the second round the coins on the square carry 500, and the description has to
    // leave coins with 600.
    describe(stack());
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        ASSERT_EQ(describe(stack()), "");
        ASSERT_TRUE(itemAt(1));
        EXPECT_EQ(itemAt(1)->getServerId(), c.serverId);
    }
}

TEST_F(MapRedescriptionTest, TileCallbacksSeeEveryItemGoAndComeBack)
{
    describe(stack());
    const TilePtr tile = g_map.getTile(Here);
    for(const char* field : {"onAddThing", "onRemoveThing"}) {
        const std::string name = std::string(field) == "onAddThing" ? "add" : "remove";
        // The chunk returns a function, which call(0, 1) leaves on the Lua stack for setField to
        // take as the tile's field. The word it records is written into the source text, so the
        // two callbacks differ only there.
        luaInterface.loadBuffer("return function(tile, thing) events[#events + 1] = '" + name + "' end", "@/test.lua");
        luaInterface.call(0, 1);
        tile->setField(field);
    }
    tile->setFlag(TILESTATE_HOUSE); // stays through the cleaning with its fields
    // The callbacks are switched on just for the description under test, after the events table's
    // owner is ready and the first stack is in place, so the first three additions are not
    // recorded.
    g_session.tileThingLuaCallback = true;
    runLuaChunk("events = {}");
    EXPECT_EQ(describe(stack()), "");
    g_session.tileThingLuaCallback = false;
    // Three items give three removals followed by three additions, even though the description
    // matches what the square holds. With callbacks on, scripts must not be able to tell that
    // items could have stayed.
    EXPECT_EQ(runLuaChunk("return table.concat(events, ' ')"), "remove remove remove add add add");
    EXPECT_EQ(g_map.getTile(Here), tile);
    // Dropping the fields table takes the callbacks off the tile, and the global is cleared next,
    // so nothing of this test stays behind in Lua.
    tile->releaseFieldsTable();
    runLuaChunk("events = nil");
}

// The tile's own state through a description of the same items, beside the
// same description onto items that cannot stay.
TEST_F(MapRedescriptionTest, SameItemsLeaveTheSquareAsNewItemsWould)
{
    struct Case
    {
        const char* name;
        std::function<void(Tile&)> dress;
        bool newWalking = false; // the tile's ground speed and blocking lead its things
    };
    const Case cases[] = {
        {"a plain tile", [](Tile&) {}},
        {"state a new tile lacks", [](Tile& tile) { tile.setHouseId(7); tile.select(); tile.setFill(Color::red); tile.raiseRedrawCount(); }},
        {"flags, which keep the tile as it was", [](Tile& tile) { tile.setFlag(TILESTATE_HOUSE); tile.setHouseId(7); tile.select(); }},
        {"a minimap colour", [](Tile& tile) { tile.overwriteMinimapColor(12); tile.setSpeed(300); }},
        {"a placed text", [](Tile&) {
             // The text is added through the map, and the snapshot counts the map's static texts,
             // so the comparison shows whether it outlives the description equally in both runs.
             const StaticTextPtr text = StaticText::create();
             text->setText("sign");
             g_map.addThing(text, Here);
         }},
        {"ground speed and blocking", [](Tile& tile) { tile.setSpeed(80); }, true},
    };
    for(const bool withMinimap : {false, true}) {
        if(withMinimap) {
            // PhysicsFS is started before the minimap manager, and the end of the round takes them
            // down in the opposite order. PHYSFS_init returns zero on failure.
            ASSERT_NE(PHYSFS_init(nullptr), 0);
            g_minimapManager.init();
        }
        for(const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withMinimap ? " with a minimap" : ""));
            writableFeatures().set(feature::NewWalking, c.newWalking);
            // The first description gives speed 0 and no blocking, this one 220 and 1. The items
            // match but the tile's values do not, so a reader that left the tile untouched would
            // show in the snapshot.
            const std::string bytes = bytesOf(stack(), 220, 1);
            std::string error;
            const std::string reference = asNewItems(c.dress, bytes, error);
            ASSERT_EQ(error, "");
            // A copy is needed because the log is cleared before the second run.
            const std::vector<std::string> referenceEvents = gameeventlog::events();

            g_map.clean();
            gameeventlog::clear();
            describe(stack());
            c.dress(*g_map.getTile(Here));
            EXPECT_EQ(describe(bytes), "");
            EXPECT_EQ(snapshot(), reference);
            // Beyond the final state, the events must match in content and order, so a shortcut
            // for matching items may not drop or add one.
            EXPECT_EQ(gameeventlog::events(), referenceEvents);
            // The feature is set back after each case so that it does not carry over into later
            // tests.
            writableFeatures().set(feature::NewWalking, false);
            gameeventlog::clear();
        }
        if(withMinimap) {
            MinimapManagerAccess::reset(g_minimapManager);
            PHYSFS_deinit();
        }
    }
}

// Cut off at every byte, or with an item that does not exist: the same error,
// and the square as though it had been cleaned before the reading.
TEST_F(MapRedescriptionTest, ReadingThatFailsLeavesTheSquareAsNewItemsWould)
{
    ItemRecord missing;
    missing.id = 9999;
    const std::string whole = bytesOf(stack());
    std::vector<std::string> inputs;
    // Lengths run from 0 to one byte short of the whole; the full description is left out because
    // it would be read without error.
    for(size_t length = 0; length < whole.size(); ++length)
        inputs.push_back(whole.substr(0, length));
    // Here the failure comes after a good item: grass is read first, then the unknown id, so the
    // square is already partly described.
    inputs.push_back(bytesOf({itemRecord("grass"), missing}));
    for(const std::string& bytes : inputs) {
        SCOPED_TRACE(bytes.size());
        std::string referenceError;
        const std::string reference = asNewItems([](Tile&) {}, bytes, referenceError);
        // Makes sure the input really fails, as two successful readings would also agree with each
        // other.
        EXPECT_NE(referenceError, "");

        g_map.clean();
        describe(stack());
        // Both the error text and the square left behind must match, so items held back for
        // keeping may not survive a reading that breaks off midway.
        EXPECT_EQ(describe(bytes), referenceError);
        EXPECT_EQ(snapshot(), reference);
    }
}

} // namespace
