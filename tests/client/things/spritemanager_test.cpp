/*
 * Tests how the sprite manager loads sprite files and turns them into pictures. Most tests write a
 * generated file into the work directory, load it by path, ask for pictures by id and compare
 * pixels and log lines with expected ones. Classic run-length files, enciphered files and HD
 * containers are covered, along with damaged input, memory use and reuse of pictures. The manager
 * is a global, so tests that load several files in turn unload or reset state between rounds.
 */
#include "spritestest.h"
#include "thingstest.h"
#include "support/gzipwriter.h"
#include "support/heapwatch.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <random>

using sprwriter::Pixel;
using sprwriter::Run;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

const Pixel Red{255, 0, 0, 255}, Green{0, 255, 0, 128}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255};
const std::string SprPath = "data/things/772/Velda.spr";

// The features right after the program's globals were made: the tests below
// reset them, and this runs after every ordered global.
const std::bitset<FeatureSet::Count> startupFeatures = [] {
    // Asks for each feature by number, so the copy stays the same when tests later change the
    // global set.
    std::bitset<FeatureSet::Count> features;
    for(int i = 0; i < int(FeatureSet::Count); ++i)
        features.set(size_t(i), g_features.has(i));
    return features;
}();

} // namespace

TEST(SpriteManagerStartup, SwitchesOnFeatures18And56Only)
{
    std::bitset<FeatureSet::Count> expected;
    expected.set(18).set(56);
    // The whole set is compared, so an extra feature fails the test just as a missing one does.
    EXPECT_EQ(startupFeatures, expected);
}

TEST_F(SpritesTest, ClassicSpritesDecodeTheirRuns)
{
    std::vector<sprwriter::ClassicSprite> sprites(6);
    // Each run is a count of transparent pixels followed by coloured ones. Red and Green land on
    // pixels 2 and 3; three more are skipped from 4, so Blue lands on 7.
    sprites[0].data = sprwriter::runs({{2, {Red, Green}}, {3, {Blue}}});
    sprites[1].data = "";                                          // P = 0
    // Only pixel 1023 is left after the skip, so Red is kept while Green and Blue are dropped.
    sprites[2].data = sprwriter::runs({{1023, {Red, Green, Blue}}}); // coloured run past the end
    sprites[3].data = sprwriter::runs({{1030, {}}, {0, {White}}});  // transparent run past the end
    sprites[4].present = false;                                     // address 0
    sprites[5].data = sprwriter::runs({{0, {White}}});
    // The sprite has 8 bytes, a 4-byte run header and one pixel. It stands last in the file, so
    // reading on towards 40 bytes meets the end of the file and fails.
    sprites[5].declaredSize = 40; // claims more than the file holds
    write(SprPath, sprwriter::classicFile(0x1234, sprites));

    LogLines log;
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSprSignature(), 0x1234u);
    EXPECT_EQ(g_sprites.getSpritesCount(), 6);
    EXPECT_EQ(g_sprites.getSpriteSize(), 32);
    EXPECT_FLOAT_EQ(g_sprites.getOffsetFactor(), 1.0f);

    struct Case {
        int id;
        std::vector<std::pair<int, Pixel>> pixels;
    };
    // Ids start at 1, one above the index in the list. Sprites 2 and 4 give a picture that is
    // fully transparent, not a null one.
    for(const Case& c : std::vector<Case>{{1, {{2, Red}, {3, Green}, {7, Blue}}}, {2, {}}, {3, {{1023, Red}}}, {4, {}}}) {
        SCOPED_TRACE(c.id);
        const ImagePtr image = g_sprites.getSpriteImage(c.id);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize(), Size(32, 32));
        EXPECT_EQ(image->getPixels(), picture(32, c.pixels));
    }
    EXPECT_TRUE(log.lines().empty());

    for(int id : {0, 5, 7, -1})
        EXPECT_FALSE(g_sprites.getSpriteImage(id)) << id;
    EXPECT_TRUE(log.lines().empty()) << "address 0 and unknown ids log nothing";

    // A sprite whose bytes cannot be read gives no picture and one error line, while the file as a
    // whole stays loaded.
    EXPECT_FALSE(g_sprites.getSpriteImage(6));
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("ERROR: Failed to get sprite id 6: in file '/data/things/772/Velda.spr'")));

    g_sprites.unload();
    EXPECT_FALSE(g_sprites.getSpriteImage(1)) << "no stream";
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    EXPECT_TRUE(g_sprites.isLoaded()) << "unload keeps the loaded flag";
}

namespace {

// A classic sprite's picture written pixel by pixel: runs are read while
// fewer than declared bytes were used and the picture is not full.
std::vector<uint8_t> pixelByPixel(const std::string& data, size_t declared)
{
    // Run counts are 16 bits with the low byte first. The casts through uint8_t keep a byte of
    // 0x80 or more from being extended as a negative char.
    const auto u16 = [&](size_t at) { return size_t(uint8_t(data[at])) | size_t(uint8_t(data[at + 1])) << 8; };
    std::vector<uint8_t> out(32 * 32 * 4, 0);
    size_t at = 0, pixel = 0;
    // The declared size is only checked before a run. With 6 declared bytes, a run of 4 header
    // bytes and one pixel is still read whole, though it ends at byte 8.
    while(at < declared && pixel < 32 * 32) {
        const size_t transparent = u16(at), coloured = u16(at + 2);
        at += 4;
        // May go past the end of the picture; the inner loop then copies nothing and the outer one
        // stops.
        pixel += transparent;
        // Stops at the picture's last pixel, which clips a coloured run that is too long.
        for(size_t i = 0; i < coloured && pixel < 32 * 32; ++i, ++pixel)
            std::copy_n(data.begin() + std::ptrdiff_t(at + 4 * i), 4, out.begin() + std::ptrdiff_t(4 * pixel));
        at += 4 * coloured;
    }
    return out;
}

} // namespace

// Runs around the block sizes the decoder writes in (0, 31-33, 64 pixels,
// long runs), ending on, before and past the picture's end, with sizes that
// cut a header or a run (read on through the stream), from memory and from
// an uncached file.
TEST_F(SpritesTest, ClassicRunsOfAnyLengthDecodeLikePixelByPixel)
{
    // A fixed seed gives the same sprites on each run, so a failing index can be looked at again.
    std::mt19937 random(11);
    const uint16_t lengths[] = {0, 1, 7, 31, 32, 33, 64, 65, 200, 1023, 1024};
    // About half of the lengths come from the list of special sizes, the others are short ones
    // from 0 to 39.
    const auto length = [&] { return random() % 2 ? lengths[random() % std::size(lengths)] : uint16_t(random() % 40); };
    const auto colours = [&](size_t count) {
        std::vector<Pixel> pixels(count);
        // The lowest alpha bit is set so that no coloured pixel can equal an untouched one, which
        // is zero in all four bytes.
        for(Pixel& pixel : pixels)
            pixel = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random() | 1)};
        return pixels;
    };
    std::vector<sprwriter::ClassicSprite> sprites;
    // The picture's last pixel by a coloured and by a transparent run, and one row of 32.
    sprites.push_back({true, sprwriter::runs({{1000, colours(24)}})});
    // 4 + 2 + 1018 = 1024, so the transparent run fills the picture exactly and the coloured pixel
    // after it has no place.
    sprites.push_back({true, sprwriter::runs({{4, colours(2)}, {1018, {}}, {0, colours(1)}})});
    sprites.push_back({true, sprwriter::runs({{32, colours(32)}, {0, colours(32)}})});
    for(int i = 0; i < 300; ++i) {
        std::vector<sprwriter::Run> runs(1 + random() % 12);
        // The remainder shortens the long coloured runs: 1023 becomes 123. Up to twelve runs
        // together often go past the 1024 pixels, but not in every sprite.
        for(sprwriter::Run& run : runs)
            run = {length(), colours(length() % 300)};
        sprwriter::ClassicSprite sprite{true, sprwriter::runs(runs)};
        // About one sprite in four declares a size from 0 up to its true length. It is never
        // larger than the data, so each sprite must give a picture, even when a run crosses the
        // declared end.
        if(random() % 4 == 0)
            sprite.declaredSize = int(random() % (sprite.data.size() + 1));
        sprites.push_back(sprite);
    }
    sprites.push_back({true, ""});
    write(SprPath, sprwriter::classicFile(1, sprites));

    // The same file is decoded twice, once with its bytes held in memory and once read from the
    // file on request; the results must agree with the same reference.
    for(const bool uncached : {false, true}) {
        SCOPED_TRACE(uncached ? "uncached" : "in memory");
        ASSERT_TRUE(g_sprites.loadSprWith("/data/things/772/Velda", uncached));
        for(size_t i = 0; i < sprites.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& sprite = sprites[i];
            const ImagePtr image = g_sprites.getSpriteImage(int(i + 1));
            ASSERT_TRUE(image);
            // A negative declared size means that none was set, and the true length of the data
            // applies.
            EXPECT_EQ(image->getPixels(),
                      pixelByPixel(sprite.data, sprite.declaredSize >= 0 ? size_t(sprite.declaredSize) : sprite.data.size()));
        }
        g_sprites.unload();
    }
}

TEST_F(SpritesTest, EncipheredSpritesDecipherOnce)
{
    // A signature near the top of 32 bits: the key is a 64-bit sum.
    const uint32_t signature = 0xFFFFFFFEu;
    // The first argument chooses the pixel form: 0 stores three colour bytes, 1 stores alpha as
    // well, and 2 is a form the manager rejects.
    write(SprPath, sprwriter::encipheredFile(signature, {
                                                           sprwriter::encipheredSprite(0, {{1, {{10, 20, 30, 7}}}, {2, {Blue}}}),
                                                           sprwriter::encipheredSprite(1, {{0, {{1, 2, 3, 4}, {5, 6, 7, 8}}}}),
                                                           "",
                                                           sprwriter::encipheredSprite(2, {{0, {Red}}}),
                                                       }));
    LogLines log;
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda.spr"));
    EXPECT_EQ(g_sprites.getSprSignature(), signature);
    EXPECT_EQ(g_sprites.getSpritesCount(), 4);

    // Alpha is not stored in the first form, so the 7 given for pixel 1 comes back as 255. Blue
    // follows two skipped pixels, at 2 + 2 = 4.
    const auto first = picture(32, {{1, {10, 20, 30, 255}}, {4, Blue}});
    ASSERT_TRUE(g_sprites.getSpriteImage(1));
    EXPECT_EQ(g_sprites.getSpriteImage(1)->getPixels(), first);
    EXPECT_EQ(g_sprites.getSpriteImage(1)->getPixels(), first) << "a second request reuses the deciphered bytes";
    ASSERT_TRUE(g_sprites.getSpriteImage(2));
    // With alpha stored, 4 and 8 come back as they were given.
    EXPECT_EQ(g_sprites.getSpriteImage(2)->getPixels(), picture(32, {{0, {1, 2, 3, 4}}, {1, {5, 6, 7, 8}}}));
    EXPECT_FALSE(g_sprites.getSpriteImage(3)) << "empty sprite";
    EXPECT_FALSE(g_sprites.getSpriteImage(5));
    EXPECT_TRUE(log.lines().empty());

    // An unknown form is noticed when the picture is requested, not at loading, so the other
    // sprites of the file remain usable.
    EXPECT_FALSE(g_sprites.getSpriteImage(4));
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: Failed to get sprite id 4: Invalid sprite encryption"));
}

// Pictures are written again once dropped: every pixel of the next one is
// its own, and a picture still held is never touched.
TEST_F(SpritesTest, PicturesDroppedAndHeldAfterAFullOne)
{
    const std::vector<Pixel> full(32 * 32, White);
    // Red lands on pixel 5, then 1000 pixels are skipped from 6, so Blue lands on 1006.
    const std::vector<sprwriter::Run> sparse = {{5, {Red}}, {1000, {Blue}}};
    std::vector<sprwriter::ClassicSprite> classic = {
        {true, sprwriter::runs({{0, full}})}, {true, sprwriter::runs(sparse)}, {true, sprwriter::runs(sparse)}};
    // The first run takes 4 + 4 = 8 bytes. It starts within the 6 declared ones, so Red is drawn;
    // the second run starts at 8 and is left out.
    classic[2].declaredSize = 6; // its first run overruns the size: read through the stream, as far as it reaches
    struct Case {
        const char* what;
        std::string file;
        // The pictures of sprites 2.. by their pixels.
        std::vector<std::vector<std::pair<int, Pixel>>> sparse;
    };
    const std::vector<std::pair<int, Pixel>> both = {{5, Red}, {1006, Blue}};
    const std::vector<Case> cases = {
        {"classic", sprwriter::classicFile(1, classic), {both, {{5, Red}}}},
        {"enciphered RGBA", sprwriter::encipheredFile(1, {sprwriter::encipheredSprite(1, {{0, full}}), sprwriter::encipheredSprite(1, sparse)}),
         {both}},
        {"enciphered RGB", sprwriter::encipheredFile(1, {sprwriter::encipheredSprite(0, {{0, full}}), sprwriter::encipheredSprite(0, sparse)}),
         {both}},
    };
    // The reference for sprite 1: with all 1024 pixels white, anything left over from it would
    // show in the sparse picture that follows.
    const auto whole = picture(32, [&] {
        std::vector<std::pair<int, Pixel>> pixels;
        for(int i = 0; i < 32 * 32; ++i)
            pixels.push_back({i, White});
        return pixels;
    }());
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(SprPath, c.file);
        ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
        // Sprite 1 is the full picture in each file, so the expected pixels of sprite 2 stand at
        // index 0.
        for(int id = 2; id < 2 + int(c.sparse.size()); ++id) {
            SCOPED_TRACE(id);
            const auto sparsePicture = picture(32, c.sparse[size_t(id - 2)]);
            // No pointer to the full picture is kept past these statements, so it has been dropped
            // by the time the sparse one is requested.
            ASSERT_TRUE(g_sprites.getSpriteImage(1));
            EXPECT_EQ(g_sprites.getSpriteImage(1)->getPixels(), whole);
            const ImagePtr held = g_sprites.getSpriteImage(id);
            ASSERT_TRUE(held);
            EXPECT_EQ(held->getPixels(), sparsePicture) << "after a dropped full picture";
            // The sparse picture is still held here, so the new one must be a different object and
            // writing it must not change the held pixels.
            const ImagePtr next = g_sprites.getSpriteImage(1);
            ASSERT_TRUE(next);
            EXPECT_NE(next.get(), held.get());
            EXPECT_EQ(next->getPixels(), whole);
            EXPECT_EQ(held->getPixels(), sparsePicture) << "a held picture keeps its pixels";
        }
        g_sprites.unload();
    }
}

TEST_F(SpritesTest, ImpossibleCountsAndShortFilesAreRefused)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The literals are split after \x01 because a hex escape takes in all hex digits that follow,
    // and the letters a to f are such digits.
    const std::vector<Case> cases = {
        {"a count that wraps at count + 1", sprwriter::encipheredFile(7, {"\x01" "abcd"}, 0xFFFFFFFF), "does not fit the file"},
        {"a count of more sprites than bytes", sprwriter::encipheredFile(7, {}, 1000), "does not fit the file"},
        {"a sprite cut short", sprwriter::encipheredFile(7, {"\x01" "abcdefgh"}).substr(0, 18), "read failed"},
        {"a header cut short", std::string("\x01\x02\x03\x04\x05", 5), "read failed"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(SprPath, c.bytes);
        // A fresh log for each case, so exactly one error line is expected from each load.
        LogLines log;
        EXPECT_FALSE(g_sprites.loadSpr("/data/things/772/Velda"));
        // A refused file leaves nothing behind: no loaded flag, no count and no picture.
        EXPECT_FALSE(g_sprites.isLoaded());
        EXPECT_EQ(g_sprites.getSpritesCount(), 0);
        EXPECT_FALSE(g_sprites.getSpriteImage(1));
        EXPECT_THAT(log.lines(), ElementsAre(AllOf(HasSubstr("ERROR: Failed to load sprites from '/data/things/772/Velda.spr': "),
                                                   HasSubstr(c.error))));
    }
    std::filesystem::remove(m_workDir / SprPath);
    EXPECT_FALSE(g_sprites.loadSpr("/data/things/772/Velda")) << "no sprite file";
}

TEST_F(SpritesTest, DeclaredEmptySpritesCostNextToNothing)
{
    // 16 M sprites of which only the first has bytes: 32 MB of length fields
    // that gzip to about 32 KB.
    const uint32_t count = 16u << 20;
    const std::string first = sprwriter::encipheredSprite(1, {{0, {Red}}});
    std::string file = sprwriter::encipheredFile(5, {first}, count);
    // The file already holds the first sprite; each of the others adds a 16-bit length of zero,
    // 33554430 bytes in total.
    file.append(size_t(count - 1) * 2, '\0');
    const uint64_t inflated = file.size();
    write(SprPath, gzipwriter::gzip(file));
    file = std::string();
    // The load holds the inflated file and, until it lets go of it, a copy of
    // the sprites; the copy stays, with 4 bytes for every 64 ids and a bit an id.
    const uint64_t before = heapwatch::live();
    // A failed ASSERT_TRUE in the lambda leaves only the lambda, so the test itself goes on to the
    // checks below.
    EXPECT_LT(heapwatch::peakOf([] { ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda.spr")); }), 3 * inflated);
    // An eighth of the file is about 4 MB. The tables by id need about 3 MB: 4 bytes for each of
    // 262144 blocks of 64 ids, and 2 MB for one bit an id.
    EXPECT_LT(heapwatch::live() - before, inflated + inflated / 8);
    EXPECT_EQ(g_sprites.getSpritesCount(), int(count));
    ASSERT_TRUE(g_sprites.getSpriteImage(1));
    EXPECT_EQ(g_sprites.getSpriteImage(1)->getPixels(), picture(32, {{0, Red}}));
    // 65 and 66 lie just past the first 64 ids, and the last two at the very end; each is a
    // declared sprite without bytes.
    for(const int id : {2, 65, 66, int(count) - 1, int(count)})
        EXPECT_FALSE(g_sprites.getSpriteImage(id)) << id;
    EXPECT_FALSE(g_sprites.getSpriteImage(int(count) + 1));
}

TEST_F(SpritesTest, HDContainersLoadInAnHDWorkDir)
{
    useWorkDir("HD_data");
    write(SprPath, sprwriter::classicFile(1, {{true, sprwriter::runs({{0, {White}}})}}));
    write("data/things/772/a.cwm", sprwriter::container(64, {{"1", sprwriter::png(2, 2, Red)}, {"2", sprwriter::png(1, 1, Green)}}));
    // Opened as listed: the resource manager deciphers the ".enc" form.
    write("data/things/772/b.cwm.enc", sprwriter::container(64, {{"3", sprwriter::png(1, 1, Blue)}}));
    write("data/things/772/notes.txt", "not a container");
    // The minimap's container loads after the things': its picture of id 1 loses.
    write("data/minimap/minimap.cwm", sprwriter::container(64, {{"1", sprwriter::png(1, 1, White)}, {"9", sprwriter::png(1, 1, White)}}));

    LogLines log;
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    EXPECT_TRUE(log.lines().empty());
    // Three containers are loaded, so progress moves in thirds, with one report at the start and
    // one after each container.
    EXPECT_EQ(events(), "progress 0.000,progress 0.333,progress 0.667,progress 1.000,end");

    EXPECT_EQ(g_sprites.getSpritesCount(), 1);
    EXPECT_EQ(g_sprites.getSpriteSize(), 32);
    ASSERT_TRUE(g_sprites.getSpriteImage(1));
    EXPECT_EQ(g_sprites.getSpriteImage(1)->getSize(), Size(32, 32)) << "classic picture outside HD mode";

    g_sprites.setHDMode(true);
    // The containers have 2 + 1 + 2 = 5 entries, although id 1 appears in two of them.
    EXPECT_EQ(g_sprites.getSpritesCount(), 5);
    EXPECT_EQ(g_sprites.getSpriteSize(), 64);
    // The container's sprite size of 64 divided by the classic 32.
    EXPECT_FLOAT_EQ(g_sprites.getOffsetFactor(), 2.0f);
    const ImagePtr first = g_sprites.getSpriteImage(1);
    ASSERT_TRUE(first);
    // The picture keeps the size of its PNG and is not scaled to 64.
    EXPECT_EQ(first->getSize(), Size(2, 2));
    EXPECT_EQ(first->getPixels(), picture(2, {{0, Red}, {1, Red}, {2, Red}, {3, Red}}));
    ASSERT_TRUE(g_sprites.getSpriteImage(3));
    EXPECT_EQ(g_sprites.getSpriteImage(3)->getPixels(), picture(1, {{0, Blue}}));
    EXPECT_TRUE(g_sprites.getSpriteImage(9));
    EXPECT_FALSE(g_sprites.getSpriteImage(0));
    // No container has an entry for id 4, so there is no picture, whatever the count of 5
    // suggests.
    EXPECT_FALSE(g_sprites.getSpriteImage(4));
}

TEST_F(SpritesTest, ContainerFailures)
{
    // A bad container among the things makes loadSpr() fail, while a bad one for the minimap is
    // logged and the load still succeeds. The result column tells the two apart.
    struct Case {
        const char* what;
        const char* workDir;
        const char* file;
        std::string bytes;
        bool result;
        std::string error;
    };
    const std::string good = sprwriter::container(32, {{"5", sprwriter::png(1, 1, Red)}});
    const std::vector<Case> cases = {
        {"a things container of another version", "HD_one", "data/things/772/bad.cwm", sprwriter::container(32, {}, 2), false,
         "ERROR: Invalid CWM file version - /data/things/772/bad.cwm"},
        {"an empty things container", "HD_two", "data/things/772/empty.cwm", sprwriter::container(32, {}), false,
         "ERROR: Failed to load sprites from '/data/things/772/empty.cwm' - no sprites"},
        {"a broken minimap container in an HD directory", "HD_three", "data/minimap/minimap.cwm", "\x01\x20", true,
         "ERROR: Failed to load sprites from '/data/minimap/minimap.cwm': "},
        {"a broken minimap container elsewhere", "plain", "data/minimap/minimap.cwm", sprwriter::container(32, {}, 7), true,
         "ERROR: Invalid CWM file version - /data/minimap/minimap.cwm"},
        {"a non-numeric entry name", "HD_four", "data/things/772/names.cwm",
         sprwriter::container(32, {{"five", sprwriter::png(1, 1, Red)}}), false,
         "ERROR: Failed to load sprites from '/data/things/772/names.cwm': invalid stoi argument"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useWorkDir(c.workDir);
        write(SprPath, sprwriter::classicFile(1, {}));
        // Listed before the minimap's own: a failure stops the loop after it.
        write("data/minimap/a_good.cwm", good);
        write(c.file, c.bytes);
        LogLines log;
        EXPECT_EQ(g_sprites.loadSpr("/data/things/772/Velda"), c.result);
        EXPECT_EQ(g_sprites.isLoaded(), c.result);
        EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(c.error)));
        // The end event is sent only for a load that succeeds.
        EXPECT_EQ(events().find("end") != std::string::npos, c.result);
        // The minimap folder's good container loads in every case.
        g_sprites.setHDMode(true);
        EXPECT_EQ(bool(g_sprites.getSpriteImage(5)), c.result) << "HD images need a loaded manager";
        // Decoding directly finds the picture even when the load failed, so the good container was
        // read before the failure or in spite of it.
        EXPECT_TRUE(g_sprites.decodeHDImage(5));
        // HD mode, the recorded events and the bad file would otherwise carry over into the next
        // case.
        g_sprites.setHDMode(false);
        lua("g_sprites.events = {} return 1");
        std::filesystem::remove(m_workDir / c.file);
    }
}

TEST_F(SpritesTest, HDModeReleasesThingTexturesOnChangeOnly)
{
    write(SprPath, sprwriter::classicFile(1, {{true, sprwriter::runs({{0, {White}}})}}));
    write("data/minimap/minimap.cwm", sprwriter::container(32, {{"1", sprwriter::png(1, 1, Red)}}));
    ASSERT_TRUE(g_sprites.loadSpr("/data/things/772/Velda"));
    EXPECT_EQ(events(), "progress 0.000,progress 1.000,end");

    g_session.clientVersion = 1098;
    // The type file below is written for version 1098 with this feature, so both must be set
    // before loadDat().
    writableFeatures().set(18, true);
    datwriter::File dat;
    dat.items.push_back({});
    write("things.dat", datwriter::fileBytes(dat, datwriter::Layout::of(1098, true, false, false)));
    g_things.init();
    ASSERT_TRUE(g_things.loadDat("/things.dat"));
    // Item ids start at 100, so this is the single item written above.
    const ThingTypePtr type = g_things.getThingType(100, ThingCategoryItem);
    // Builds the texture, so that there is something for the mode change to release.
    ASSERT_TRUE(type->getTexture(0));

    g_sprites.setHDMode(true);
    EXPECT_FALSE(type->texturesBuilt());
    // Builds it again from the HD picture; without this the next check could not tell whether
    // setting the same mode released anything.
    ASSERT_TRUE(type->getTexture(0));
    g_sprites.setHDMode(true);
    EXPECT_TRUE(type->texturesBuilt()) << "the same mode again releases nothing";
    g_sprites.setHDMode(false);
    EXPECT_FALSE(type->texturesBuilt());
    g_things.terminate();
}
