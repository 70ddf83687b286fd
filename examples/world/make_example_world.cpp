// Writes the example world's thing types and sprites: PREFIX.dat and
// PREFIX.spr (client version 772 layout, u32 sprite ids and RGBA sprites as
// the client reads them by default), through the tests' writers.
//
//   make_example_world THINGS.txt PREFIX [--types N]
//
// --types N pads the file with item types up to N types in all, each with a
// small sprite of its own (the benchmarks' large data set).
#include "client/support/datwriter.h"
#include "client/support/sprwriter.h"
#include "client/support/worldthings.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Side = 32;
constexpr uint32_t DatSignature = 0x4C560772;
constexpr uint32_t SprSignature = 0x53560772;

using Picture = std::array<sprwriter::Pixel, Side * Side>;

// Unpacks 0xRRGGBB, so 0x2050e0 becomes {32, 80, 224, 255}. The alpha is fixed at 255, and
// spriteData tells coloured pixels from transparent ones by alpha alone, so even black counts as
// coloured.
sprwriter::Pixel pixelOf(uint32_t rgb) { return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}; }

// Fills the rectangle [x0, x1) x [y0, y1).
void fill(Picture& picture, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    // Both ranges must stay within 0 to Side, since the index is not checked: x = 32 in row 0
    // would give index 32, the first pixel of row 1.
    for(int y = y0; y < y1; ++y)
        for(int x = x0; x < x1; ++x)
            picture[size_t(y * Side + x)] = pixelOf(rgb);
}

// Row by row, alternating transparent and coloured runs.
std::string spriteData(const Picture& picture)
{
    std::vector<sprwriter::Run> runs;
    size_t at = 0;
    // The picture is read as one flat array, so a run may cross a row's end. Either half of a run
    // can be empty: a picture that starts coloured begins with 0 transparent pixels, and trailing
    // transparency makes a last run without pixels. The 12 x 12 square of itemPicture gives 13
    // runs: 330 transparent and 12 coloured first, 20 transparent between rows, and 330
    // transparent at the end.
    while(at < picture.size()) {
        sprwriter::Run run;
        while(at < picture.size() && picture[at][3] == 0) {
            ++run.transparent;
            ++at;
        }
        while(at < picture.size() && picture[at][3] != 0)
            run.pixels.push_back(picture[at++]);
        runs.push_back(run);
    }
    return sprwriter::runs(runs);
}

Picture itemPicture(const worldthings::ItemType& type)
{
    // The braces zero every pixel, alpha included, so whatever is not filled below stays
    // transparent.
    Picture picture{};
    // The order of the tests decides for types with several properties: a ground speed of 0 or
    // more wins over border, and border over onBottom.
    if(type.groundSpeed >= 0) {
        fill(picture, 0, 0, Side, Side, type.colour);
    } else if(type.border) {
        fill(picture, 0, 0, Side, 4, type.colour);
        fill(picture, 0, Side - 4, Side, Side, type.colour);
        fill(picture, 0, 0, 4, Side, type.colour);
        fill(picture, Side - 4, 0, Side, Side, type.colour);
    } else if(type.onBottom) {
        fill(picture, 0, 0, Side / 2, Side, type.colour);
    } else {
        fill(picture, 10, 10, 22, 22, type.colour);
    }
    return picture;
}

struct Sprites
{
    std::vector<sprwriter::ClassicSprite> list;
    // Returns the sprite's place in the list counted from 1, so the first sprite gets id 1 and 0
    // is never handed out. The list must only grow at its end, or ids already stored in entries
    // would point to other sprites.
    uint32_t add(const Picture& picture)
    {
        list.push_back({true, spriteData(picture)});
        return uint32_t(list.size());
    }
};

// One idle group of width x height tiles with these sprites.
datwriter::FrameGroup group(std::vector<uint32_t> sprites, uint8_t patternX = 1)
{
    datwriter::FrameGroup frames;
    // The remaining fields keep FrameGroup's defaults. The caller supplies one sprite id for each
    // pattern, as the outfits do with four ids and patternX 4.
    frames.patternX = patternX;
    frames.sprites = std::move(sprites);
    return frames;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if(!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if(!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char* argv[])
{
    if(argc != 3 && !(argc == 5 && std::string(argv[3]) == "--types")) {
        std::cerr << "usage: make_example_world THINGS.txt PREFIX [--types N]\n";
        return 2;
    }
    try {
        const worldthings::World world = worldthings::parse(readFile(argv[1]));
        // Without the option the target is 0, which adds no padding. Text that is not a number
        // also reads as 0.
        const size_t wanted = argc == 5 ? size_t(std::strtoul(argv[4], nullptr, 10)) : 0;
        Sprites sprites;
        datwriter::File file;
        file.signature = DatSignature;
        for(const worldthings::ItemType& type : world.items) {
            datwriter::Entry entry = worldthings::entryOf(type);
            entry.groups = {group({sprites.add(itemPicture(type))})};
            file.items.push_back(entry);
        }
        // Outfits face four ways with the same figure.
        const uint32_t outfitColours[] = {0x2050e0, 0xd02020};
        // One outfit fewer than world.creatures is made: a count of 3 gives two, the first blue
        // and the second red.
        for(int i = 0; i < world.creatures - 1; ++i) {
            Picture figure{};
            fill(figure, 9, 3, 23, 29, outfitColours[i % 2]);
            // Drawn after the body because fill overwrites what is there.
            fill(figure, 12, 6, 20, 12, 0xf0d0b0);
            const uint32_t id = sprites.add(figure);
            datwriter::Entry entry;
            // The figure is stored once and its id repeated for the four directions.
            entry.groups = {group({id, id, id, id}, 4)};
            file.creatures.push_back(entry);
        }
        for(int i = 0; i < world.effects - 1; ++i) {
            Picture star{};
            fill(star, 12, 4, 20, 28, 0xf0e020);
            fill(star, 4, 12, 28, 20, 0xf0e020);
            datwriter::Entry entry;
            entry.groups = {group({sprites.add(star)})};
            file.effects.push_back(entry);
        }
        // These entries are default-made and get no sprite. world.missiles must be at least 1,
        // because a negative size turns into a huge one in size_t.
        file.missiles.resize(size_t(world.missiles - 1));
        // n follows the item count, as each pass adds one item, while the total covers all four
        // kinds. With 20 items, 10 other types and N = 100, n runs from 20 to 89 and 70 items are
        // added.
        for(size_t n = file.items.size(); n + file.creatures.size() + file.effects.size() + file.missiles.size() < wanted;
            ++n) {
            Picture dot{};
            // The odd factor gives neighbouring n very different colours, and no two alike within
            // 2^24 consecutive values.
            fill(dot, 14, 14, 18, 18, uint32_t(n * 2654435761u) & 0xffffff);
            datwriter::Entry entry;
            entry.groups = {group({sprites.add(dot)})};
            file.items.push_back(entry);
        }
        const std::string prefix = argv[2];
        // Writing starts only when everything is built, so an error in the input leaves existing
        // files as they were.
        writeFile(prefix + ".dat", datwriter::fileBytes(file, datwriter::Layout::of(772, true, false, false)));
        writeFile(prefix + ".spr", sprwriter::classicFile(SprSignature, sprites.list));
    } catch(const std::exception& e) {
        std::cerr << "make_example_world: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
