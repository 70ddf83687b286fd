// The example world played end to end: the start-up steps' state, the road
// against the scripted game server (login, game start, map, walk, talk,
// pings, logout) and the recorded session's first screen. The scripts in
// scripts/ drive the client and log what is checked here; a script that
// finds a function of the script API missing says so, and the test fails.
#include "cliente2e.h"
#include "privatexserver.h"

#include "client/gameserver/gameserverfixture.h"
#include "framework/net/nettest.h"
#include "client/support/sprwriter.h"
#include "client/support/worldthings.h"

#include <framework/graphics/statgraph.h>
#include <framework/stdext/format.h>

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <csignal>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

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
    if(tiles.map.width != 15 * TileSize + 2)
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

// How a map widget differs from one at scale 1: four rows below the player
// (grounds only, neighbours differ), each tile one flat colour from its first
// pixel to its last.
std::vector<std::string> scaleMismatches(const Screenshot& image, const ShotRect& widget)
{
    if(widget.width != 15 * TileSize + 2 || widget.height != 11 * TileSize + 2)
        return {"the map's rectangle is not logged"};
    if(unsigned(widget.x + widget.width) > image.width || unsigned(widget.y + widget.height) > image.height)
        return {"no screenshot of the map"};
    std::vector<std::string> wrong;
    const int top = widget.y + 1 + (5 + 4) * TileSize;
    for(int column = 0; column < 15; ++column) {
        const int left = widget.x + 1 + column * TileSize;
        const int centre = image.rgbAt(left + TileSize / 2, top + TileSize / 2);
        for(const auto& [px, py] : {std::pair{0, 0}, {TileSize - 1, 0}, {0, TileSize - 1}, {TileSize - 1, TileSize - 1}})
            if(image.rgbAt(left + px, top + py) != centre)
                wrong.push_back(stdext::format("tile %d at %d,%d: %s for %s", column, px, py, hex(image.rgbAt(left + px, top + py)), hex(centre)));
        if(column > 0 && image.rgbAt(left - 1, top + TileSize / 2) == centre)
            wrong.push_back(stdext::format("tile %d: the same colour as its neighbour", column));
    }
    return wrong;
}

// How the game screen with long texts differs from one where they stay in
// their widgets: the map shows the player; beside the map and the chat line
// only the background.
std::vector<std::string> longTextMismatches(const Screenshot& image, const ShotRect& map, const ShotRect& chat)
{
    if(map.width <= 0 || chat.height <= 0 || unsigned(chat.y + chat.height) > image.height || unsigned(map.x + map.width) > image.width)
        return {"the widgets' rectangles are not logged"};
    const int player = MapTiles{map}.rgb(image, 0, 0);
    if(!near(player, PlayerColour))
        return {"the map does not show the player: " + hex(player)};
    const int background = image.rgbAt(map.x / 2, map.y + map.height / 2);
    int outside = 0;
    for(int y = map.y; y < chat.y + chat.height; ++y)
        for(int x = 1; x + 1 < int(image.width); ++x)
            if((x < map.x || x >= map.x + map.width) && image.rgbAt(x, y) != background)
                ++outside;
    if(outside > 0)
        return {stdext::format("%d pixels beside the widgets differ from the background %s", outside, hex(background))};
    return {};
}

class RoadE2E : public ClientE2E
{
protected:
    // True once the server has recorded a line beginning with prefix, within
    // 30 s; meanwhile() runs between the looks.
    static bool awaitRecord(const GameServer& server, const std::string& prefix, const std::function<void()>& meanwhile = {})
    {
        for(const auto limit = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < limit;) {
            if(!linesOf(server, prefix).empty())
                return true;
            if(meanwhile)
                meanwhile();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // SIGTERM ends the client, with status 0, within most.
    static void expectTermination(ClientProcess& client, std::chrono::milliseconds most)
    {
        const auto signalled = std::chrono::steady_clock::now();
        client.signal(SIGTERM);
        EXPECT_EQ(client.wait(3s), 0) << client.output();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, most);
    }

    void useScript(const std::string& name)
    {
        testfs::writeFile(m_data / "test.lua", scriptText("common.lua") + scriptText(name));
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

    // The example with the script, in test mode, to a clean exit.
    Run playScript(const std::string& script, const std::map<std::string, Judge>& judges = {})
    {
        useExampleData();
        useScript(script);
        Run result = run({"--test"}, judges);
        EXPECT_EQ(result.status, 0) << result.output;
        expectCleanExit(result.output);
        return result;
    }

    // Sanitizer reports and GL errors end up in the output.
    static void expectCleanExit(const std::string& output)
    {
        EXPECT_EQ(output.find("Render error"), std::string::npos) << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    }

    // A normal session's output: no error of any kind, none of the audio
    // libraries' own lines, and no warning but at most one about the sound device.
    static void expectQuietSession(const std::string& output)
    {
        std::istringstream lines(output);
        int soundLines = 0;
        for(std::string line; std::getline(lines, line);) {
            const bool sound = line.find("audio device") != std::string::npos;
            soundLines += sound;
            for(const char* noise : {"ERROR", "FATAL", "CAST ERROR", "ALSA lib", "AL lib"})
                EXPECT_FALSE(line.starts_with(noise)) << line;
            EXPECT_TRUE(sound || !line.starts_with("WARNING")) << line;
        }
        EXPECT_LE(soundLines, 1) << output;
    }

    // A fresh copy of the example data for each case of a table.
    void freshExampleData()
    {
        fs::remove_all(m_data);
        fs::remove_all(m_xdg);
        fs::create_directories(m_data);
        fs::create_directories(m_xdg);
        useExampleData();
    }

    // The client started outside test mode, until its log has a line with text (then SIGTERM ends it).
    bool runUntilLogged(const std::string& text, const std::vector<std::string>& args = {})
    {
        ClientProcess client = start(args);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        bool logged = false;
        while(!logged && std::chrono::steady_clock::now() < deadline) {
            logged = logFile().find(text) != std::string::npos;
            if(!logged)
                std::this_thread::sleep_for(20ms);
        }
        client.signal(SIGTERM);
        EXPECT_EQ(client.wait(), 0) << client.output();
        return logged;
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
    expectQuietSession(result.output);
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
    ASSERT_EQ(tiles.map.width, 15 * TileSize + 2) << log;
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

    // Talk both ways: the player's own line, as the server says it back, then the guard's answer.
    EXPECT_EQ(log.find("test.lua: step talk waiting for"), std::string::npos) << log;
    EXPECT_EQ(linesOf(*server, "said "), std::vector<std::string>{"said hello guard"});
    EXPECT_NE(log.find("test.lua: chat shows Velda: hello guard | Guard: Hello, Velda!"), std::string::npos) << log;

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
    // A normal end reads as one in the log.
    EXPECT_NE(log.find("Logged out: the server ended the session"), std::string::npos) << log;
    EXPECT_EQ(log.find("initiated by server/peer"), std::string::npos) << log;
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
        expectQuietSession(result.output);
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

// The map widget holds 15 by 11 whole tiles inside its border: each ground
// of a row of grounds (neighbours differ) is one flat colour from its first
// pixel to its last, which only a scale of 1 gives. The game screen says
// that a recording does not answer.
TEST_F(RoadE2E, RecordedSessionDrawsTheMapAtScale1)
{
    const Run result = playScript("scale.lua", {{"scale", [](const Screenshot& shot, const std::string& output) {
                                                     return scaleMismatches(shot, loggedRect(output, "gameMap")).empty();
                                                 }}});
    expectQuietSession(result.output);
    EXPECT_NE(result.log.find("test.lua: session note: Recording: walks get no answer."), std::string::npos) << result.log;
    const ShotRect widget = loggedRect(result.log, "gameMap");
    ASSERT_EQ(widget.width, 15 * TileSize + 2) << result.log;
    ASSERT_EQ(widget.height, 11 * TileSize + 2) << result.log;
    ASSERT_TRUE(result.shots.count("scale")) << result.log;
    EXPECT_EQ(joined(scaleMismatches(result.shots.at("scale"), widget)), "");
}

// A 60,000-character chat line and player name: beside the map and the chat
// line nothing but the game screen's background.
TEST_F(RoadE2E, LongTextsStayInsideTheirWidgets)
{
    const Run result = playScript("longtexts.lua", {{"long", [](const Screenshot& shot, const std::string& output) {
                                                        return longTextMismatches(shot, loggedRect(output, "gameMap"),
                                                                                  loggedRect(output, "chatLog")).empty();
                                                    }}});
    const ShotRect map = loggedRect(result.log, "gameMap");
    const ShotRect chat = loggedRect(result.log, "chatLog");
    ASSERT_GT(map.width, 0) << result.log;
    ASSERT_EQ(chat.x, map.x);
    ASSERT_LE(chat.width, map.width);
    ASSERT_TRUE(result.shots.count("long")) << result.log;
    EXPECT_EQ(joined(longTextMismatches(result.shots.at("long"), map, chat)), "");
}

// A session that cannot start or ends on the server's side: the start window
// says why and offers a retry; a server that stops answering (in the middle
// of a frame) gets a notice on the game screen, whose Back button leads
// there, and one warning in the log with what the client waits for.
TEST_F(RoadE2E, FailedSessionsShowWhyOnTheStartWindow)
{
    useExampleData();
    useScript("failures.lua");
    const struct
    {
        std::string scenario, message;
        bool gameStarts, notice;
    } cases[] = {
        {"", "test.lua: message Could not connect to 127.0.0.1:", false, false},
        {"login_error", "test.lua: message The server refused the login: Wrong password.", false, false},
        {"close", " was lost: ", true, false},
        {"partial", "test.lua: message You left the session: the server at 127.0.0.1:", true, true},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        for(const auto& entry : fs::directory_iterator(m_data))
            if(entry.path().extension() == ".log")
                fs::remove(entry.path());
        std::unique_ptr<GameServer> server;
        if(!c.scenario.empty())
            server = std::make_unique<GameServer>(772, std::vector<int>{24, 63}, c.scenario);
        const ReservedLoopbackPort refusing;
        const uint16_t port = server ? server->port() : refusing.port();
        const Run result = run({"--test", "server=127.0.0.1:" + std::to_string(port)});
        ASSERT_TRUE(result.waiting.empty()) << "script API function missing: " << result.waiting;
        ASSERT_EQ(result.status, 0) << result.output;
        expectCleanExit(result.output);
        EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
        EXPECT_NE(result.log.find("test.lua: retry shown: true"), std::string::npos) << result.log;
        EXPECT_NE(result.log.find("test.lua: retried: Could not connect to 127.0.0.1:"), std::string::npos) << result.log;
        EXPECT_EQ(result.log.find("test.lua: game start") != std::string::npos, c.gameStarts) << result.log;
        EXPECT_EQ(result.log.find("test.lua: failing notice shown") != std::string::npos, c.notice) << result.log;
        const auto partial = server ? linesOf(*server, "partial ") : std::vector<std::string>{};
        const std::regex warning("WARNING: The connection to the game server is failing: nothing received for [0-9]+ ms; "
                                 "waiting for ([0-9]+) bytes, ([0-9]+) received");
        const auto warnings = std::distance(std::sregex_iterator(result.log.begin(), result.log.end(), warning), std::sregex_iterator());
        EXPECT_EQ(warnings, c.notice ? 1 : 0) << result.log;
        if(c.notice) {
            ASSERT_EQ(partial.size(), 1u) << testing::PrintToString(server->record());
            const int body = std::stoi(partial[0].substr(8));
            EXPECT_NE(result.log.find("waiting for " + std::to_string(body) + " bytes, " + std::to_string(body - 3) + " received"),
                      std::string::npos) << result.log;
        }
    }
}

// Missing or damaged world files: the start window says which and why.
TEST_F(RoadE2E, MissingOrDamagedWorldFilesShowTheReason)
{
    const std::string firstLine = "first line";
    const struct
    {
        std::string file;
        std::optional<std::string> content; // none: the file is removed; firstLine: cut in the second line
        std::string message;
    } cases[] = {
        {"data/things/772/Velda.dat", "not thing types", "Example: Damaged thing types: /data/things/772/Velda.dat."},
        {"data/things/772/Velda.dat", std::nullopt, "Example: Missing thing types: /data/things/772/Velda.dat."},
        {"records/velda.record", std::nullopt, "Example: Missing recording: /records/velda.record."},
        {"records/velda.record", "not a recording\n", "Example: Damaged recording: /records/velda.record."},
        {"records/velda.record", firstLine, "Example: Damaged recording: /records/velda.record."},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.message + (c.content == firstLine ? " (cut off)" : ""));
        freshExampleData();
        if(c.content == firstLine) {
            // Nine characters of the second line: its hexadecimal digits end halfway through a byte.
            const std::string recording = testfs::readFile(m_data / c.file);
            testfs::writeFile(m_data / c.file, recording.substr(0, recording.find('\n') + 10));
        } else if(c.content) {
            testfs::writeFile(m_data / c.file, *c.content);
        } else {
            fs::remove(m_data / c.file);
        }
        EXPECT_TRUE(runUntilLogged(c.message)) << logFile();
    }
}

// A recording that ends, however it ends: cut at each line boundary, cut
// inside a line (in its data, in its time) or whole with its last message
// soon. The start window says it ended, with Retry beside Quit; nothing
// goes wrong in the scripts.
TEST_F(RoadE2E, EveryEndOfARecordingShowsItsMessage)
{
    useExampleData();
    const std::string recording = testfs::readFile(m_data / "records" / "velda.record");
    std::vector<size_t> lineEnds;
    for(size_t at = recording.find('\n'); at != std::string::npos; at = recording.find('\n', at + 1))
        lineEnds.push_back(at + 1);
    ASSERT_GE(lineEnds.size(), 4u) << recording;
    std::vector<std::pair<std::string, std::string>> cuts;
    for(size_t line = 0; line + 1 < lineEnds.size(); ++line)
        cuts.emplace_back("after line " + std::to_string(line + 1), recording.substr(0, lineEnds[line]));
    // Inside a line past the first: an even number of digits into its data
    // (a message cut short), and into its time.
    cuts.emplace_back("40 characters into line 2", recording.substr(0, lineEnds[0] + 40));
    cuts.emplace_back("30 characters into line 3", recording.substr(0, lineEnds[1] + 30));
    cuts.emplace_back("in the time of the last line", recording.substr(0, lineEnds[lineEnds.size() - 2] + 4));
    // Whole, its last message a second in.
    const size_t lastTime = lineEnds[lineEnds.size() - 2] + 2;
    cuts.emplace_back("whole, ending soon", recording.substr(0, lastTime) + "1000" +
                                               recording.substr(recording.find(' ', lastTime)));
    // As a player starts it (a message cut short is an error in the log,
    // which test mode would make fatal).
    for(const auto& [name, text] : cuts) {
        SCOPED_TRACE(name);
        freshExampleData();
        testfs::writeFile(m_data / "records" / "velda.record", text);
        EXPECT_TRUE(runUntilLogged("Example: The recording ended. Retry plays it again, Quit ends the client.")) << logFile();
        EXPECT_EQ(logFile().find("protected lua call failed"), std::string::npos) << logFile();
    }
    // The start window's buttons then.
    freshExampleData();
    testfs::writeFile(m_data / "records" / "velda.record", cuts.front().second);
    useScript("recordingend.lua");
    const Run result = run({"--test"});
    ASSERT_EQ(result.status, 0) << result.output;
    expectCleanExit(result.output);
    EXPECT_NE(result.log.find("test.lua: message The recording ended."), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("test.lua: buttons quit true retry true"), std::string::npos) << result.log;
}

// A login that gets no game answer: the start window says it connects,
// with Cancel, then why it failed in words; Cancel ends the login at once.
// The settings shorten the connections' timeout to 2 s.
TEST_F(RoadE2E, UnansweredLoginSaysWhyInWords)
{
    const struct
    {
        std::string name;
        std::optional<std::string> answer; // none: the connection is never accepted by a program
        std::string message;
    } cases[] = {
        {"silent", std::nullopt, "the server accepted the connection but did not answer in 2 s"},
        {"web server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "the server's answer is not the game's protocol"},
        {"short frame", std::string("\x0c\x00", 2) + std::string(12, 'x'), "the server's answer is not the game's protocol"},
        {"part of a frame", std::string("\x40\x00", 2) + std::string(10, 'x'), "the server's answer is not the game's protocol"},
    };
    const auto useShortTimeout = [&] {
        fs::create_directories(m_xdg / "veldaexample");
        testfs::writeFile(m_xdg / "veldaexample" / "config.vkml", "connectionTimeout: 2000\n");
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshExampleData();
        useShortTimeout();
        LoopbackPeer peer;
        const std::string address = "127.0.0.1:" + std::to_string(peer.port());
        // Accepts and answers beside the client.
        std::thread answering([&] {
            if(c.answer && peer.accept(30s))
                peer.send(*c.answer);
        });
        // As a player starts it: a message that cannot be read is an error in the log.
        const bool logged = runUntilLogged("Example: Could not connect to " + address + ": ", {"server=" + address});
        answering.join();
        const std::string log = logFile();
        EXPECT_TRUE(logged) << log;
        EXPECT_NE(log.find("Example: Connecting to " + address + " ..."), std::string::npos) << log;
        EXPECT_NE(log.find("Example: Could not connect to " + address + ": " + c.message + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("awaited bytes"), std::string::npos) << log;
        // Nothing of the program's own function names for the person who reads the log.
        EXPECT_EQ(log.find("[C++]"), std::string::npos) << log;
    }

    // The start window while it connects, and its Cancel button.
    freshExampleData();
    useShortTimeout();
    LoopbackPeer peer;
    const std::string address = "127.0.0.1:" + std::to_string(peer.port());
    useScript("unanswered.lua");
    const Run result = run({"--test", "server=" + address});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.log.find("test.lua: while connecting: Connecting to " + address + " ... cancel true"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("test.lua: message The login to " + address + " was cancelled."), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("test.lua: retry true cancel false"), std::string::npos) << result.log;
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

// A server that sends as fast as the socket takes it, a few seconds of each
// kind: the script's timer runs close to its time and frames are drawn, the
// client's memory grows little over what it held when the flood began, and
// SIGTERM ends it as it would a quiet session.
TEST_F(RoadE2E, FloodingServerLeavesTheClientResponsive)
{
    useExampleData();
    useScript("flood.lua");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back (256 MiB by default) before reuse.
    constexpr long MostGrowthKib = (150 + 256) * 1024;
#else
    constexpr long MostGrowthKib = 150 * 1024;
#endif
    constexpr int MostLateMillis = 1000; // a few frames, with room for a loaded machine
    const std::regex tick("test\\.lua: timer tick [0-9]+ late (-?[0-9]+) fps ([0-9]+)");
    for(const char* kind : {"effects", "texts", "creatures", "mixed"}) {
        SCOPED_TRACE(kind);
        for(const auto& entry : fs::directory_iterator(m_data))
            if(entry.path().extension() == ".log")
                fs::remove(entry.path());
        GameServer server(772, {24, 63}, std::string("flood_") + kind);
        ClientProcess client = start({"--test", "server=127.0.0.1:" + std::to_string(server.port())});
        ASSERT_TRUE(awaitRecord(server, "flood start")) << client.output();
        const long before = client.residentKib();
        long peak = before;
        for(const auto until = std::chrono::steady_clock::now() + 2500ms; std::chrono::steady_clock::now() < until;) {
            peak = std::max(peak, client.residentKib());
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_LT(peak - before, MostGrowthKib);
        expectTermination(client, 3s);

        const std::string log = logFile();
        int ticks = 0;
        for(auto at = std::sregex_iterator(log.begin(), log.end(), tick); at != std::sregex_iterator(); ++at, ++ticks) {
            EXPECT_LE(std::stoi((*at)[1]), MostLateMillis) << (*at)[0];
            EXPECT_GT(std::stoi((*at)[2]), 0) << (*at)[0];
        }
        EXPECT_GE(ticks, 2) << log;
    }
}

// A server that names new creatures without end, each on a tile for a
// frame, past a known-creature limit of 500 the script sets: the client
// keeps 500 of them, warns once, its memory stays near what it held when the
// flood began, and SIGTERM ends it within a second.
TEST_F(RoadE2E, NewCreatureFloodKeepsTheKnownCreaturesBounded)
{
    useExampleData();
    useScript("creatureflood.lua");
#if defined(__SANITIZE_ADDRESS__)
    constexpr long MostGrowthKib = (64 + 256) * 1024; // AddressSanitizer holds freed blocks back
#else
    constexpr long MostGrowthKib = 64 * 1024;
#endif
    GameServer server(772, {24, 63}, "flood_new_creatures");
    ClientProcess client = start({"--test", "server=127.0.0.1:" + std::to_string(server.port())});
    ASSERT_TRUE(awaitRecord(server, "flood start")) << client.output();
    const long before = client.residentKib();
    long peak = before;
    ASSERT_TRUE(awaitRecord(server, "flood end", [&] { peak = std::max(peak, client.residentKib()); })) << client.output();
    EXPECT_LT(peak - before, MostGrowthKib);
    expectTermination(client, 1s);

    const std::string log = logFile();
    const std::regex known("test\\.lua: known creatures ([0-9]+)");
    int most = 0;
    for(auto at = std::sregex_iterator(log.begin(), log.end(), known); at != std::sregex_iterator(); ++at)
        most = std::max(most, std::stoi((*at)[1]));
    EXPECT_EQ(most, 500) << log;
    const std::string warning = "The server named more than 500 creatures: the oldest off the map are forgotten";
    const size_t first = log.find(warning);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
    // The flood named far more creatures than the client keeps.
    const std::string end = linesOf(server, "flood end")[0];
    std::smatch sent;
    ASSERT_TRUE(std::regex_search(end, sent, std::regex("([0-9]+) creatures"))) << end;
    EXPECT_GT(std::stol(sent[1]), 5000) << end;
}

// The X server going while the game draws a flood of frames ends the client
// as a quit does: the loss is met inside Xlib's calls there, not only by the
// window's own look at the connection.
TEST_F(RoadE2E, LosingTheDisplayInTheGameEndsTheClientAsAQuitDoes)
{
    useExampleData();
    useScript("flood.lua");
    GameServer server(772, {24, 63}, "flood_mixed");
    PrivateXServer display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ClientProcess client(VK_CLIENT_PROGRAM, m_data, {"--test", "server=127.0.0.1:" + std::to_string(server.port())},
                         {{"DISPLAY", display.name()}, {"XDG_DATA_HOME", m_xdg.string()}, {"HOME", m_xdg.string()}});
    ASSERT_TRUE(awaitRecord(server, "flood start")) << client.output();
    display.stop();
    EXPECT_EQ(client.wait(), 1) << client.output();
    const std::string output = client.output();
    EXPECT_NE(output.find("WARNING: Lost the connection to the X display '" + display.name() + "': the client closes"),
              std::string::npos) << output;
    EXPECT_EQ(output.find("X connection to"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(m_data / "crashreport.log")) << testfs::readFile(m_data / "crashreport.log");
    expectCleanExit(output);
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
