/*
 * Builds a small set of item types in memory and loads it into the global g_things for tests that
 * need real items. load() sets the client version and features, then reads a generated type file
 * and a generated vkb file that refer to the same client ids. unload() undoes all of it, so the
 * two calls belong in pairs.
 */
#include "itemworld.h"

#include "client/support/datwriter.h"
#include "client/support/vkbwriter.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>
#include <framework/core/filestream.h>

namespace itemworld {
namespace {

using datwriter::Attribute;
using datwriter::Entry;
using datwriter::FrameGroup;

// Used both to choose the layout the type file is written in and as the session's client version,
// so that writer and reader agree.
constexpr int Version = 860;

// Each entry gets exactly one frame group, the default one unless another is passed.
Entry entry(std::vector<Attribute> attributes, FrameGroup group = {})
{
    return Entry{std::move(attributes), {group}};
}
Attribute flag(ThingAttr attr) { return Attribute::flag(attr); }
FrameGroup patterns(uint8_t x, uint8_t y, uint8_t z = 1) { return FrameGroup{.patternX = x, .patternY = y, .patternZ = z}; }

// With animators the animated item has a record of three durations, one for each phase; the two
// numbers of each pair are equal, which leaves no spread between them. Without, it has only its
// phases.
std::string typeFile(bool animators)
{
    FrameGroup animated{.phases = 3};
    if(animators)
        animated.animator = datwriter::AnimatorRecord{.asyncByte = 0, .loopCount = 0, .startPhase = 1,
                                                      .durations = {{10000, 10000}, {10000, 10000}, {10000, 10000}}};
    datwriter::File file;
    // Entries carry no id, so their order decides it. It must stay in step with the constants
    // named beside them, which itemFile() writes as client ids.
    file.items = {
        entry({}, patterns(2, 3, 2)),                                    // Plain
        entry({flag(ThingAttrStackable)}, patterns(4, 2)),               // Stack
        entry({flag(ThingAttrHangable)}, patterns(3, 1)),                // Hangable
        entry({flag(ThingAttrHangable)}),                                // HangableNarrow
        entry({flag(ThingAttrHookSouth)}),                               // HookSouth
        entry({flag(ThingAttrHookEast)}),                                // HookEast
        entry({flag(ThingAttrFluidContainer)}, patterns(4, 2)),          // Fluid
        entry({flag(ThingAttrSplash)}, patterns(0, 0)),                  // FlatSplash
        entry({}, animated),                                             // Animated
        entry({}),                                                       // Book
    };
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, animators, false));
}

std::string itemFile()
{
    std::vector<vkb::Item> items;
    // Written in server-id order: Stack (100), Plain (101), then the rest.
    items.push_back({.serverId = serverIdOf(Stack), .clientId = Stack, .name = "stack"});
    items.push_back({.serverId = serverIdOf(Plain), .clientId = Plain, .name = "plain"});
    // Relies on the constants from Hangable to LastClientId being consecutive. Stack and Plain are
    // written above because their server-id order is the reverse of their order in the type file.
    for(uint16_t id = Hangable; id <= LastClientId; ++id)
        items.push_back({.serverId = serverIdOf(id), .clientId = id, .name = "item " + std::to_string(id),
                         .writable = id == Book});
    return vkb::file(items);
}

} // namespace

// The version and features come first, because they decide how the bytes of the type file are
// read.
void load(bool animators)
{
    g_session.clientVersion = Version;
    writableFeatures().set(18, true); // u32 sprite ids, as the file is written
    // Must match the layout typeFile() was given; otherwise the reader would take the animator
    // bytes for something else.
    if(animators)
        writableFeatures().set(59, true);
    g_things.init();
    FileStream types("/items.dat", typeFile(animators));
    g_things.readDat(types);
    g_things.items().readVkb(stdext::make_shared_object<FileStream>("/items.vkb", itemFile()));
}

// The session, features and things are globals, so whatever load() set would carry over into the
// next test.
void unload()
{
    g_things.terminate();
    g_session.clientVersion = 0;
    writableFeatures().reset();
}

} // namespace itemworld
