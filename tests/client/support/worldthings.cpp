/*
 * Turns a text description of item types and thing counts into a thing-type file and loads it into
 * g_things. parse reads the text line by line, using applyFlag for item flags, and fixture keeps
 * the result for the rest of the program. datBytes converts that World with entryOf, and install
 * sets up the session and feeds the bytes to readDat. Message writers can consult the same
 * fixture, so the types the client loads and the records written for it share one source.
 * Malformed text ends in a std::runtime_error, mostly quoting the line at fault.
 */
#include "worldthings.h"
#include "datwriter.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/filestream.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef VK_WORLD_THINGS_FILE
#error "VK_WORLD_THINGS_FILE names tests/client/gameserver/worldthings.txt"
#endif

namespace worldthings {

namespace {

// The id of the first item in the file; the error text in parse spells the 100 out, so change both
// together.
constexpr uint16_t FirstItemId = 100;
constexpr int Version = 860; // attribute bytes are not remapped

// Accepts text that is a number to its last character: "12x" stops after two of three characters
// and is refused. Empty or out-of-range text makes stoi throw, which ends in the same error naming
// the line.
int number(const std::string& text, const std::string& line)
{
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if(used == text.size())
            return value;
    } catch(const std::exception&) {
    }
    throw std::runtime_error("bad number in line: " + line);
}

void applyFlag(ItemType& type, const std::string& flag, const std::string& line)
{
    const size_t equals = flag.find('=');
    // Without an equals sign, find gives npos and substr returns the whole flag, so "stackable" is
    // its own key with an empty value.
    const std::string key = flag.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : flag.substr(equals + 1);
    // A key that needs a value falls through to the final error when it has none: "ground=150"
    // sets the speed, while a bare "ground" is refused as unknown. A colour must be six lowercase
    // hex digits, so "ff8000" gives 0xff8000 and "FF8000" is refused.
    if(key == "ground" && !value.empty())
        type.groundSpeed = number(value, line);
    else if(key == "phases" && !value.empty())
        type.phases = number(value, line);
    else if(key == "stackable")
        type.stackable = true;
    else if(key == "fluid")
        type.fluid = true;
    else if(key == "splash")
        type.splash = true;
    else if(key == "container")
        type.container = true;
    else if(key == "onbottom")
        type.onBottom = true;
    else if(key == "ontop")
        type.onTop = true;
    else if(key == "border")
        type.border = true;
    else if(key == "colour" && value.size() == 6 && value.find_first_not_of("0123456789abcdef") == std::string::npos)
        type.colour = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    else
        throw std::runtime_error("unknown flag '" + flag + "' in line: " + line);
}

} // namespace

// Carries over the properties that the thing-type file needs; id, name and colour stay behind in
// the ItemType.
datwriter::Entry entryOf(const ItemType& type)
{
    using datwriter::Attribute;
    datwriter::Entry entry;
    // Speed 0 still makes a ground; a negative speed means the item is none.
    if(type.groundSpeed >= 0)
        entry.attributes.push_back(Attribute::u16(ThingAttrGround, static_cast<uint16_t>(type.groundSpeed)));
    if(type.border)
        entry.attributes.push_back(Attribute::flag(ThingAttrGroundBorder));
    if(type.onBottom)
        entry.attributes.push_back(Attribute::flag(ThingAttrOnBottom));
    if(type.onTop)
        entry.attributes.push_back(Attribute::flag(ThingAttrOnTop));
    if(type.container)
        entry.attributes.push_back(Attribute::flag(ThingAttrContainer));
    if(type.stackable)
        entry.attributes.push_back(Attribute::flag(ThingAttrStackable));
    if(type.fluid)
        entry.attributes.push_back(Attribute::flag(ThingAttrFluidContainer));
    if(type.splash)
        entry.attributes.push_back(Attribute::flag(ThingAttrSplash));
    // Relies on a default Entry already holding one frame group.
    entry.groups.front().phases = static_cast<uint8_t>(type.phases);
    return entry;
}

// Throws for an unknown name rather than returning a default, so a misspelt name shows at once.
// The reference points into items and lasts as long as that vector is left unchanged.
const ItemType& World::item(const std::string& name) const
{
    for(const ItemType& type : items) {
        if(type.name == name)
            return type;
    }
    throw std::runtime_error("no item named " + name);
}

uint16_t World::id(const std::string& name) const { return item(name).id; }

World parse(const std::string& text)
{
    World world;
    std::istringstream lines(text);
    std::string line;
    while(std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        // A blank line yields no word and is skipped like a comment line.
        if(!(words >> kind) || kind[0] == '#')
            continue;
        if(kind == "item") {
            ItemType type;
            std::string id;
            if(!(words >> type.name >> id))
                throw std::runtime_error("item line without name and id: " + line);
            type.id = static_cast<uint16_t>(number(id, line));
            // The written file stores no ids, so a gap or duplicate would give later items the
            // wrong type. With two items already read, the next id must be 100 + 2 = 102.
            if(type.id != FirstItemId + world.items.size())
                throw std::runtime_error("item ids must count up from 100: " + line);
            for(std::string flag; words >> flag;)
                applyFlag(type, flag, line);
            world.items.push_back(type);
        } else if(kind == "creatures" || kind == "effects" || kind == "missiles") {
            std::string count;
            words >> count;
            // A missing count leaves the text empty, which number refuses.
            const int value = number(count, line);
            (kind == "creatures" ? world.creatures : kind == "effects" ? world.effects : world.missiles) = value;
        } else {
            throw std::runtime_error("unknown line: " + line);
        }
    }
    return world;
}

const World& fixture()
{
    // Read on the first call and kept. If reading or parsing throws, the static stays
    // uninitialised and the next call tries again.
    static const World world = [] {
        std::ifstream file(VK_WORLD_THINGS_FILE);
        if(!file)
            throw std::runtime_error("cannot read " VK_WORLD_THINGS_FILE);
        std::stringstream text;
        text << file.rdbuf();
        return parse(text.str());
    }();
    return world;
}

std::string datBytes(const World& world)
{
    datwriter::File file;
    for(const ItemType& type : world.items)
        file.items.push_back(entryOf(type));
    // The counts in the text are one more than the entries written, as ids start at 1: a count of
    // 5 gives four entries, ids 1 to 4. Each count must be at least 1, since 0 would turn into a
    // huge size.
    file.creatures.resize(size_t(world.creatures - 1));
    file.effects.resize(size_t(world.effects - 1));
    file.missiles.resize(size_t(world.missiles - 1));
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

// Version and feature are set before readDat so that the bytes are read in the layout they were
// written in. Nothing is put back here; that is left to the caller.
void install()
{
    g_session.clientVersion = Version;
    writableFeatures().set(feature::U32SpriteIds, true); // as the file is written
    g_things.init();
    FileStream stream("/worldthings.dat", datBytes(fixture()));
    g_things.readDat(stream);
}

} // namespace worldthings
