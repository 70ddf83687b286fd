// The example world played end to end: the start-up steps' state, the road
// against the scripted game server (login, game start, map, walk, talk,
// pings, logout) and the recorded session's first screen. The scripts in
// scripts/ drive the client and log what is checked here; a script that
// finds a function of the script API missing says so, and the test fails.
#include "cliente2e.h"

#include "client/gameserver/gameserverfixture.h"
#include "client/support/sprwriter.h"
#include "client/support/worldthings.h"

#include <framework/graphics/statgraph.h>
#include <framework/stdext/format.h>

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>

namespace {

using namespace std::chrono_literals;

constexpr int TileSize = 32;
constexpr int PlayerColour = 0x2050e0; // outfit 1 of the example's generator

// The example's protocol and features (examples/data/modules/example_login).
std::unique_ptr<GameServer> roadServer() { return std::make_unique<GameServer>(772, std::vector<int>{24, 63}, "road"); }

// The record's lines that begin with prefix (read once the client has ended).
std::vector<std::string> linesOf(const GameServer& server, const std::string& prefix)
{
    std::vector<std::string> found;
    for(const std::string& line : server.record())
        if(line.starts_with(prefix))
            found.push_back(line);
    return found;
}

std::string scriptText(const std::string& name) { return testfs::readFile(fs::path(VK_E2E_SCRIPTS) / name); }

// "waiting for NAME" of a script that found a function missing, or "".
std::string waitingFor(const std::string& log)
{
    std::smatch match;
    if(std::regex_search(log, match, std::regex("test\\.lua: (?:check [^\\n]* )?waiting for ([A-Za-z_.]+)")))
        return match[1];
    return {};
}

// The colour of each item type of the example world.
const std::map<int, int>& itemColours()
{
    static const std::map<int, int> colours = [] {
        std::map<int, int> byId;
        for(const worldthings::ItemType& type : worldthings::parse(testfs::readFile(VK_EXAMPLE_THINGS)).items)
            byId[type.id] = int(type.colour);
        return byId;
    }();
    return colours;
}

bool near(int rgb, int expected, int tolerance = 6)
{
    for(int shift : {0, 8, 16})
        if(std::abs(((rgb >> shift) & 255) - ((expected >> shift) & 255)) > tolerance)
            return false;
    return true;
}

std::string hex(int rgb)
{
    std::ostringstream text;
    text << std::hex << rgb;
    return text.str();
}

// The tiles of the map widget around the followed player: the player's tile
// is the one in the middle of the widget.
struct MapTiles
{
    ShotRect map;

    // A pixel of tile (dx, dy) from the player's, at (px, py) inside the tile.
    std::pair<int, int> pixel(int dx, int dy, int px = TileSize / 2, int py = TileSize / 2) const
    {
        return {map.x + map.width / 2 - TileSize / 2 + dx * TileSize + px, map.y + map.height / 2 - TileSize / 2 + dy * TileSize + py};
    }
    // -1 outside the screenshot.
    int rgb(const Screenshot& shot, int dx, int dy, int px = TileSize / 2, int py = TileSize / 2) const
    {
        const auto [x, y] = pixel(dx, dy, px, py);
        if(x < 0 || y < 0 || unsigned(x) >= shot.width || unsigned(y) >= shot.height)
            return -1;
        return shot.rgbAt(x, y);
    }
};

// How the first screen differs from the world: each ground's colour at its
// tile (the server's "ground x y id" lines), the player's outfit in the middle.
std::vector<std::string> firstScreenMismatches(const Screenshot& shot, const MapTiles& tiles, const std::vector<std::string>& grounds)
{
    if(tiles.map.width != 15 * TileSize)
        return {"the map's rectangle is not logged"};
    if(grounds.size() != 9)
        return {std::to_string(grounds.size()) + " grounds sent"};
    std::vector<std::string> wrong;
    const auto expectNear = [&](int rgb, int colour, const std::string& what) {
        if(!near(rgb, colour))
            wrong.push_back(what + ": " + hex(rgb) + " for " + hex(colour));
    };
    for(const std::string& line : grounds) {
        int x = 0, y = 0, id = 0;
        std::istringstream(line.substr(7)) >> x >> y >> id;
        const int dx = x - 100, dy = y - 100;
        const int colour = itemColours().at(id);
        if(dx == 0 && dy == 0) {
            expectNear(tiles.rgb(shot, 0, 0), PlayerColour, "the player");
            expectNear(tiles.rgb(shot, 0, 0, 3, 30), colour, line + " under the player");
        } else {
            expectNear(tiles.rgb(shot, dx, dy), colour, line);
        }
    }
    return wrong;
}

// How the screen after the step east differs from the first one moved one
// tile west under the player.
std::vector<std::string> stepMismatches(const Screenshot& second, const Screenshot& first, const MapTiles& tiles)
{
    std::vector<std::string> wrong;
    if(!near(tiles.rgb(second, 0, 0), PlayerColour))
        wrong.push_back("the player: " + hex(tiles.rgb(second, 0, 0)));
    const auto expectMoved = [&](int dx, int dy, int px, int py) {
        const int now = tiles.rgb(second, dx, dy, px, py), before = tiles.rgb(first, dx + 1, dy, px, py);
        if(now != before)
            wrong.push_back(stdext::format("tile %d,%d at %d,%d: %s for %s", dx, dy, px, py, hex(now), hex(before)));
    };
    for(int dy = -1; dy <= 1; ++dy)
        for(int dx = -1; dx <= 0; ++dx) {
            if((dx == 0 && dy == 0) || (dx + 1 == 0 && dy == 0))
                continue;
            expectMoved(dx, dy, TileSize / 2, TileSize / 2);
        }
    // Under the player now: the ground that lay east of it.
    expectMoved(0, 0, 3, 30);
    return wrong;
}

// The white pixels of the "Latency" graph: its value labels and its line.
int latencyGraphWhite(const Screenshot& graphs)
{
    if(graphs.height == 0)
        return 0;
    const Rect latency = frameStatGraphRects(int(graphs.height)).at(FrameStatLatency);
    int white = 0;
    // Inside the frame, below the title.
    for(int y = latency.top() + 18; y < latency.bottom(); ++y)
        for(int x = latency.left() + 1; x < latency.right(); ++x)
            white += graphs.rgbAt(x, y) == 0xffffff;
    return white;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for(const std::string& line : lines)
        text += line + "\n";
    return text;
}

class RoadE2E : public ClientE2E
{
protected:
    void useScript(const std::string& name)
    {
        testfs::writeFile(m_data / "test.lua", scriptText("common.lua") + scriptText(name));
    }

    Screenshot shot(const std::string& name) const
    {
        const fs::path file = findWritten(name);
        EXPECT_FALSE(file.empty()) << name;
        return file.empty() ? Screenshot{} : readScreenshot(file);
    }

    // The example without its game modules, with an HD minimap container of
    // count pictures at the minimap manager's path (addHdMinimap).
    void useExampleWithHdMinimap(int count)
    {
        useExampleData();
        fs::remove_all(m_data / "modules" / "example_login");
        fs::remove_all(m_data / "modules" / "example_game");
        addHdMinimap(count);
    }
    void addHdMinimap(int count)
    {
        std::vector<std::pair<std::string, std::string>> pictures;
        for(int i = 0; i < count; ++i)
            pictures.emplace_back(std::to_string(100 + i % 40) + "_" + std::to_string(100 + i / 40) + "_7.png",
                                  sprwriter::png(8, 8, {uint8_t(i * 7), 160, 60, 255}));
        fs::create_directories(m_data / "data" / "minimap");
        testfs::writeFile(m_data / "data" / "minimap" / "minimap.cwm", sprwriter::container(8, pictures));
    }

    struct Run
    {
        int status = -1;
        std::string output, log;
        std::string waiting; // the function a script found missing
        std::map<std::string, Screenshot> shots; // the last of each accepted screenshot
    };

    // Tells whether a screenshot that E2E.acceptedScreenshot took shows what
    // the test waits for; it sees the client's output so far.
    using Judge = std::function<bool(const Screenshot&, const std::string& output)>;

    // The client run to its end, its accepted screenshots judged as they come.
    Run run(const std::vector<std::string>& args, const std::map<std::string, Judge>& judges = {})
    {
        ClientProcess client = start(args);
        Run result;
        std::map<std::string, int> judged;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while(result.status == -1 && std::chrono::steady_clock::now() < deadline) {
            answerScreenshots(client.output(), judges, judged, result.shots);
            result.status = client.wait(10ms);
        }
        result.output = client.output();
        result.log = logFile();
        result.waiting = waitingFor(result.log);
        return result;
    }

    // Each new screenshot NAME-K.png that the output names gets its verdict
    // file NAME-K.verdict: "again" or, once the judge takes it, "done".
    void answerScreenshots(const std::string& output, const std::map<std::string, Judge>& judges,
                           std::map<std::string, int>& judged, std::map<std::string, Screenshot>& shots) const
    {
        constexpr int MostShots = 200; // then the last one is taken, and the test's checks say why
        for(const auto& [name, judge] : judges) {
            for(int& count = judged[name];;) {
                const std::string shotName = name + "-" + std::to_string(count + 1);
                if(output.find("test.lua: screenshot /" + shotName + ".png") == std::string::npos)
                    break;
                ++count;
                const fs::path file = findWritten(shotName + ".png");
                shots[name] = file.empty() ? Screenshot{} : readScreenshot(file);
                const bool accepted = judge(shots[name], output) || count >= MostShots;
                // Whole when it appears: the script reads it once it exists.
                const fs::path folder = file.empty() ? m_xdg : file.parent_path();
                testfs::writeFile(folder / (shotName + ".part"), accepted ? "done" : "again");
                fs::rename(folder / (shotName + ".part"), folder / (shotName + ".verdict"));
            }
        }
    }

    // Sanitizer reports and GL errors end up in the output.
    static void expectCleanExit(const std::string& output)
    {
        EXPECT_EQ(output.find("Render error"), std::string::npos) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }
};

} // namespace

Screenshot readScreenshot(const fs::path& file)
{
    Screenshot shot;
    if(lodepng::decode(shot.rgba, shot.width, shot.height, file.string()) != 0)
        shot = {};
    return shot;
}

TEST_F(RoadE2E, StartupStepsLeaveTheirState)
{
    useExampleData();
    // No script loads thing types or sprites: the game modules stay out.
    fs::remove_all(m_data / "modules" / "example_login");
    fs::remove_all(m_data / "modules" / "example_game");
    useScript("startup.lua");
    const Run result = run({"--test"});
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);

    const std::string log = logFile();
    EXPECT_NE(log.find("test.lua: start-up checked"), std::string::npos) << log;
    for(const char* check : {"game globals", "aware range", "animations", "game reset", "thing types", "health bars",
                             "minimap manager", "sprite preload"}) {
        const std::string prefix = std::string("test.lua: check ") + check + " ";
        const size_t at = log.find(prefix);
        ASSERT_NE(at, std::string::npos) << check << "\n" << log;
        const std::string status = log.substr(at + prefix.size(), log.find('\n', at) - at - prefix.size());
        EXPECT_EQ(status, "ok") << check;
    }
}

// With an HD minimap shown beside the map: its workers and the main
// thread's queue run beside the processing thread and the sprite preload.
TEST_F(RoadE2E, RoadAgainstTheScriptedServer)
{
    useExampleData();
    addHdMinimap(400);
    const auto server = roadServer();
    useScript("road.lua");
    // Each screenshot is taken once it shows what is checked below: the
    // frames of a loaded machine come late.
    const auto groundsSent = [&] { return linesOf(*server, "ground "); };
    Screenshot firstAccepted;
    const Run result = run({"--test", "server=127.0.0.1:" + std::to_string(server->port())},
                           {{"road1", [&](const Screenshot& shot, const std::string& output) {
                                 const bool shown = firstScreenMismatches(shot, MapTiles{loggedRect(output, "gameMap")}, groundsSent()).empty();
                                 if(shown)
                                     firstAccepted = shot;
                                 return shown;
                             }},
                            {"road2", [&](const Screenshot& shot, const std::string& output) {
                                 return stepMismatches(shot, firstAccepted, MapTiles{loggedRect(output, "gameMap")}).empty();
                             }},
                            {"graphs", [](const Screenshot& shot, const std::string&) { return latencyGraphWhite(shot) > 10; }}});
    ASSERT_TRUE(result.waiting.empty()) << "script API function missing: " << result.waiting;
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);
    const std::string& log = result.log;
    const auto record = server->record();
    const std::string recordText = testing::PrintToString(record);

    // The server read the login with its private key.
    const auto login = linesOf(*server, "login ");
    ASSERT_EQ(login.size(), 1u) << recordText;
    EXPECT_NE(login[0].find("accountNumber=1 character=Velda password=velda"), std::string::npos) << login[0];
    EXPECT_NE(login[0].find("xtea=on"), std::string::npos) << login[0];
    EXPECT_NE(log.find("test.lua: game start"), std::string::npos) << log;

    // The first screen: each ground's colour at its tile, the player's outfit in the middle.
    const MapTiles tiles{loggedRect(log, "gameMap")};
    ASSERT_EQ(tiles.map.width, 15 * TileSize) << log;
    const Screenshot& first = result.shots.at("road1");
    ASSERT_GT(first.width, 0u);
    EXPECT_EQ(joined(firstScreenMismatches(first, tiles, linesOf(*server, "ground "))), "") << recordText;

    // The step east: the server saw it, the player stands on the next tile,
    // and the map moved one tile west under it.
    EXPECT_EQ(linesOf(*server, "66"), std::vector<std::string>{"66"}) << recordText;
    EXPECT_EQ(linesOf(*server, "walked "), std::vector<std::string>{"walked 101 100 7"});
    EXPECT_NE(log.find("test.lua: player walked to 101 100 7"), std::string::npos) << log;
    const Screenshot& second = result.shots.at("road2");
    ASSERT_EQ(second.width, first.width);
    EXPECT_EQ(joined(stepMismatches(second, first, tiles)), "");

    // Talk both ways.
    EXPECT_EQ(log.find("test.lua: step talk waiting for"), std::string::npos) << log;
    EXPECT_EQ(linesOf(*server, "said "), std::vector<std::string>{"said hello guard"});
    EXPECT_NE(log.find("test.lua: chat shows Guard: Hello, Velda!"), std::string::npos) << log;

    // Pings both ways: the server's answered (30), the client's own (29)
    // measured and drawn in the "Latency" graph.
    EXPECT_FALSE(linesOf(*server, "1e").empty()) << recordText;
    EXPECT_FALSE(linesOf(*server, "1d").empty()) << recordText;
    std::smatch ping;
    ASSERT_TRUE(std::regex_search(log, ping, std::regex("test\\.lua: ping (-?[0-9]+)"))) << log;
    EXPECT_GE(std::stoi(ping[1]), 0);
    EXPECT_GT(latencyGraphWhite(result.shots.at("graphs")), 10);

    // The logout: the server saw it and closed, the game ended, the example exited.
    EXPECT_EQ(linesOf(*server, "14"), std::vector<std::string>{"14"}) << recordText;
    EXPECT_EQ(linesOf(*server, "logout"), std::vector<std::string>{"logout"});
    EXPECT_NE(log.find("test.lua: game end"), std::string::npos) << log;
    EXPECT_TRUE(linesOf(*server, "error").empty()) << recordText;
}

// The shipped recording shows what the live login shows first: the same
// colours at the same tiles. Both runs end while the game is on.
TEST_F(RoadE2E, RecordingShowsTheFirstScreenOfTheLiveLogin)
{
    useExampleData();
    useScript("firstscreen.lua");
    std::vector<Screenshot> shots;
    std::vector<ShotRect> maps;
    std::vector<std::string> grounds; // the live server's, which the recording holds too
    for(const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "recording");
        fs::remove_all(m_xdg);
        for(const auto& entry : fs::directory_iterator(m_data))
            if(entry.path().extension() == ".log")
                fs::remove(entry.path());
        std::unique_ptr<GameServer> server;
        std::vector<std::string> args{"--test"};
        if(live) {
            server = roadServer();
            args.push_back("server=127.0.0.1:" + std::to_string(server->port()));
        }
        // The first screen is taken once drawn whole: the live one shows the
        // grounds the server sent, the recording's the live one's colours.
        const Judge drawn = [&](const Screenshot& shot, const std::string& output) {
            const MapTiles tiles{loggedRect(output, "gameMap")};
            if(live)
                grounds = linesOf(*server, "ground ");
            return firstScreenMismatches(shot, tiles, grounds).empty();
        };
        const Run result = run(args, {{"first", drawn}});
        ASSERT_TRUE(result.waiting.empty()) << "script API function missing: " << result.waiting;
        ASSERT_EQ(result.status, 0) << result.output;
        expectCleanExit(result.output);
        const std::string& log = result.log;
        EXPECT_NE(log.find("test.lua: exit while online: true"), std::string::npos) << log;
        maps.push_back(loggedRect(log, "gameMap"));
        ASSERT_TRUE(result.shots.count("first")) << log;
        shots.push_back(result.shots.at("first"));
        ASSERT_GT(shots.back().width, 0u);
    }
    ASSERT_EQ(maps[0].x, maps[1].x);
    ASSERT_EQ(maps[0].y, maps[1].y);
    const MapTiles tiles{maps[0]};
    for(int dy = -1; dy <= 1; ++dy)
        for(int dx = -1; dx <= 1; ++dx)
            for(const auto& [px, py] : {std::pair{TileSize / 2, TileSize / 2}, {3, 30}})
                EXPECT_EQ(hex(tiles.rgb(shots[1], dx, dy, px, py)), hex(tiles.rgb(shots[0], dx, dy, px, py)))
                    << "tile " << dx << "," << dy << " at " << px << "," << py;
}

// On about 40,000 thing types and sprites, an exit asked for before the main
// loop's first frame comes while the sprite preload reads: shutdown waits
// for it before the sprites unload.
TEST_F(RoadE2E, ExitDuringTheSpritePreloadIsClean)
{
    useExampleData();
    fs::remove_all(m_data / "modules" / "example_login");
    fs::remove_all(m_data / "modules" / "example_game");
    const std::string command = std::string("'") + VK_EXAMPLE_WORLD_TOOL + "' '" + VK_EXAMPLE_THINGS + "' '" +
                                (m_data / "data/things/772/Velda").string() + "' --types 40000";
    ASSERT_EQ(std::system(command.c_str()), 0);
    testfs::writeFile(m_data / "test.lua", "g_app.exit()\n");
    const Run result = run({"--test"});
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);
}

// A generated HD minimap container: the manager makes the HD minimap the
// current one and loads it while a minimap widget shows it.
TEST_F(RoadE2E, HdMinimapLoadsWhileAMinimapWidgetShowsIt)
{
    useExampleWithHdMinimap(400);
    testfs::writeFile(m_data / "test.lua", scriptText("common.lua") + scriptText("hdminimap.lua"));

    // The widget (10, 10, 200 by 200) at scale 1 around (120, 105) shows the
    // 28 by 28 images from image (101, 86) on, from pixel (25, 25) of the
    // frame buffer: image (x, y) has its centre at (8 (x - 101) - 11, 8 (y - 86) - 11).
    const auto centreOf = [](const Screenshot& shot, int x, int y) { return shot.rgbAt(8 * (x - 101) - 11, 8 * (y - 86) - 11); };
    const auto colourOf = [](int x, int y) {
        const int i = x - 100 + 40 * (y - 100); // addHdMinimap's picture i
        return (((i * 7) & 255) << 16) | (160 << 8) | 60;
    };
    const std::vector<std::pair<int, int>> probes = {{105, 100}, {120, 105}, {128, 109}};
    const auto showsTheImages = [&](const Screenshot& shot) {
        return shot.width > 0 && std::all_of(probes.begin(), probes.end(), [&](const auto& probe) {
                   return near(centreOf(shot, probe.first, probe.second), colourOf(probe.first, probe.second));
               });
    };

    // The worker renders the minimap some frames after the load (many, while
    // the GL driver compiles its shaders): the script screenshots until it shows.
    const Run result = run({"--test"}, {{"hdminimap", [&](const Screenshot& shot, const std::string&) { return showsTheImages(shot); }}});
    ASSERT_TRUE(result.waiting.empty()) << "script API function missing: " << result.waiting;
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);
    const std::string& log = result.log;
    EXPECT_NE(log.find("test.lua: hd minimap current"), std::string::npos) << log;
    EXPECT_NE(log.find("test.lua: hd minimap loaded, 100 percent"), std::string::npos) << log;

    ASSERT_TRUE(result.shots.count("hdminimap")) << log;
    const Screenshot& minimap = result.shots.at("hdminimap");
    ASSERT_GT(minimap.width, 0u);
    for(const auto& [x, y] : probes)
        EXPECT_TRUE(near(centreOf(minimap, x, y), colourOf(x, y)))
            << x << "," << y << ": " << hex(centreOf(minimap, x, y)) << " for " << hex(colourOf(x, y));
    // The row above the images: the frame buffer's black.
    EXPECT_EQ(hex(centreOf(minimap, 110, 99)), "0");
}

// Shutdown while the HD minimap still loads ends the load first.
TEST_F(RoadE2E, ExitDuringTheHdMinimapLoadIsClean)
{
    useExampleWithHdMinimap(4000);
    testfs::writeFile(m_data / "test.lua", "g_app.exit()\n");
    const Run result = run({"--test"});
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);
}
