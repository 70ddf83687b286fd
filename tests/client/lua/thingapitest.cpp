/*
 * Builds item, creature, effect and missile types as .dat bytes in memory and loads them before a
 * test, then empties the shared registries after it. The position of an entry in the written list
 * sets its id, so the item list and the header's id constants must change together. The log
 * catcher collects error lines separately, through the dispatcher.
 */
#include "thingapitest.h"
#include "client/support/datwriter.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/filestream.h>

namespace thingapi {

namespace {

using datwriter::Attribute;
using datwriter::Entry;

constexpr int Version = 860; // attribute bytes are not remapped

const datwriter::Layout layout = datwriter::Layout::of(Version, true, false, false);

Attribute only(ThingAttr attr)
{
    switch(attr) {
        case ThingAttrGround: return Attribute::u16(attr, 150);
        case ThingAttrUsable: return Attribute::u16(attr, 1);
        case ThingAttrMarket: return Attribute::market(attr, 3, 2400, 2401, "sword", 1, 20);
        default: return Attribute::flag(attr);
    }
}

// Order is the id: the 22 flag rows take 100 to 121, then splash 122, cloth 123 and the plain item
// 124.
std::vector<Entry> items()
{
    std::vector<Entry> entries;
    for(const FlagRow& row : flagRows)
        entries.push_back(Entry{{only(row.attr)}});
    entries.push_back(Entry{{Attribute::flag(ThingAttrSplash)}});
    entries.push_back(Entry{{Attribute::u16(ThingAttrCloth, 4)}});
    entries.push_back(Entry{});
    return entries;
}

} // namespace

std::string fixtureFile()
{
    datwriter::File file;
    file.items = items();
    // Ids start at 1, so a count of 3 means two entries and index 0 is creature type 1.
    file.creatures.assign(CreatureTypeCount - 1, Entry{});
    file.creatures[0] = Entry{{Attribute::flag(ThingAttrStackable)}};
    file.effects.assign(EffectTypeCount - 1, Entry{});
    file.missiles.assign(MissileTypeCount - 1, Entry{});
    return datwriter::fileBytes(file, layout);
}

std::string smallerFile(int count)
{
    datwriter::File file;
    file.items = items();
    // Keeps ids 100 to 99 + count; a count above 25 would append plain entries instead.
    file.items.resize(static_cast<size_t>(count));
    return datwriter::fileBytes(file, layout);
}

} // namespace thingapi

void ThingApiTest::SetUp()
{
    g_game.setClientVersion(860);
    g_game.enableFeature(18); // u32 sprite ids, as the file is written
    loadTypes(thingapi::fixtureFile());
}

void ThingApiTest::TearDown()
{
    run("collectgarbage()");
    g_map.clean();
    m_clock.advanceMillis(1000000);
    // Repeated rounds let events that were queued by other events run as well.
    for(int i = 0; i < 10; ++i)
        poll();
    g_things.terminate();
    g_things.init();
    g_game.setClientVersion(0);
    g_game.resetFeatures();
    ClientLuaTest::TearDown();
}

void ThingApiTest::loadTypes(const std::string& bytes)
{
    FileStream stream("/types.dat", bytes);
    g_things.readDat(stream);
}

void ThingApiTest::poll() { g_dispatcher.poll(); }

LoggedErrors::LoggedErrors()
{
    // The callback holds this object's address, hence the deleted copies and the reset in the
    // destructor.
    g_logger.setOnLog([this](Fw::LogLevel level, const std::string& text, int64_t) {
        if(level == Fw::LogError)
            m_lines.push_back(text);
    });
}

LoggedErrors::~LoggedErrors() { g_logger.setOnLog(nullptr); }

const std::vector<std::string>& LoggedErrors::get()
{
    g_dispatcher.poll();
    return m_lines;
}
