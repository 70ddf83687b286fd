/*
 * Builds a thing-type file and a one-sprite file in memory and reads them into the global
 * managers, which gives tests creature types of known shapes and attributes. load() sets the
 * client version and feature 18 before it parses, to match the layout the type bytes were written
 * in. unload() clears the same managers and session state, so the two calls belong together as a
 * pair.
 */
#include "outfitworld.h"

#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "client/support/spritemanageraccess.h"

#include <client/things/sessionstate.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/filestream.h>

namespace outfitworld {
namespace {

using datwriter::Attribute;
using datwriter::Entry;
using datwriter::FrameGroup;

constexpr int Version = 860;

Entry creature(FrameGroup group, std::vector<Attribute> attributes = {})
{
    // Every slot of the group holds sprite id 1, the single picture that spriteFile() writes.
    group.sprites.assign(group.spriteCount(), 1);
    return Entry{std::move(attributes), {group}};
}

Attribute offsets(uint16_t n, uint16_t e, uint16_t s, uint16_t w)
{
    // Each direction gets two neighbouring numbers: offsets(1, 3, 5, 7) yields {1, 2}, {3, 4}, {5,
    // 6} and {7, 8}. As all eight differ, a swapped axis or direction shows in the result.
    return Attribute::directionOffsets(ThingAttrDirectionOffsets, {{{n, uint16_t(n + 1)}, {e, uint16_t(e + 1)},
                                                                    {s, uint16_t(s + 1)}, {w, uint16_t(w + 1)}}});
}

std::string typeFile()
{
    const FrameGroup body{.layers = 2, .patternX = 4, .patternY = 3, .patternZ = 2};
    const FrameGroup directions{.patternX = 4};
    datwriter::File file;
    file.items = {creature({})};
    // A creature's id follows from its place in this list, so inserting an entry in the middle
    // shifts the ids of those behind it.
    file.creatures = {
        creature(body),
        creature(directions, {Attribute::displacement(ThingAttrDisplacement, 8, 8)}),
        creature({.patternX = 4, .patternZ = 2}),
        creature({.width = 2, .height = 2, .layers = 2, .patternX = 4, .patternZ = 2}),
        creature(directions),
        creature(body, {Attribute::displacement(ThingAttrDisplacement, 4, 4), offsets(1, 3, 5, 7)}),
        creature(directions, {Attribute::displacement(ThingAttrDisplacement, 8, 8),
                              Attribute::directionOffsets(ThingAttrDirectionOffsets, {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}})}),
        creature({.width = 2, .patternX = 4}),
        creature(directions, {Attribute::directionOffsets(ThingAttrDirectionOffsets, {{{4, 4}, {4, 4}, {4, 4}, {4, 4}}})}),
        creature(directions, {Attribute::light(ThingAttrLight, 3, 180)}),
    };
    file.effects.assign(EffectTypeCount - 1, creature({}));
    return datwriter::fileBytes(file, datwriter::Layout::of(Version, true, false, false));
}

std::string spriteFile()
{
    // One run with no transparent pixels before it covers all 1024 pixels in a single opaque
    // colour.
    const std::vector<sprwriter::Pixel> pixels(32 * 32, sprwriter::Pixel{200, 100, 50, 255});
    return sprwriter::classicFile(1, {{true, sprwriter::runs({{0, pixels}})}});
}

} // namespace

void load()
{
    g_session.clientVersion = Version;
    writableFeatures().set(18, true);
    g_things.init();
    FileStream stream("/outfits.dat", typeFile());
    g_things.readDat(stream);
    g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/outfits.spr", spriteFile()));
    writableFeatures().reset();
}

void unload()
{
    SpriteManagerAccess::reset(g_sprites);
    g_things.terminate();
    g_session.clientVersion = 0;
    writableFeatures().reset();
}

} // namespace outfitworld
