"""scripts/check-runtime-layering on small stand-in trees: a clean one that
passes, and one way up added to it at a time, which it must refuse. The tree
has the game side's layout: things (the map's interface WorldMap, the event
helpers), map (Map implements WorldMap), protocol, game, and the script
bindings on top, which bind Game::walk on g_game."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.environ.get("RUNTIME_LAYERING_CHECK", os.path.join(ROOT, "scripts", "check-runtime-layering"))

CREATURE_WITH = """#pragma once
#include "worldmap.h"
#include <functional>
#include <memory>
#include <string>
class Creature
{
public:
    void walk(WorldMap& map);
    void forEachStep(const std::function<void(int)>& visit) const;
%s
private:
    int m_steps = 0;
    std::string m_name;
};
"""

CLEAN = {
    "src/framework/lua/CMakeLists.txt": "vk_library(framework_lua SOURCES luainterface.cpp)\n",
    "src/framework/lua/luaobject.h": "#pragma once\nclass LuaObject\n{\npublic:\n    virtual ~LuaObject();\n};\n",
    "src/framework/lua/luainterface.h": """#pragma once
#include <string>
class LuaInterface
{
public:
    template<class... T>
    int callGlobalField(const std::string& global, const std::string& field, const T&... args);
    void pop(int count);
};
extern LuaInterface luaInterface;
""",
    "src/framework/lua/luainterface.cpp": "#include \"luainterface.h\"\nLuaInterface luaInterface;\n",
    "src/client/CMakeLists.txt": "foreach(dir things map protocol game lua)\n  add_subdirectory(${dir})\nendforeach()\n",
    "src/client/things/CMakeLists.txt":
        "vk_library(client_things SOURCES creature.cpp locator.cpp DEPS framework_lua)\n",
    "src/client/things/scriptevents.h": """#pragma once
#include <framework/lua/luainterface.h>
#include <string>
template<class... T>
void raiseGlobalEvent(const std::string& global, const std::string& field, const T&... args)
{
    luaInterface.pop(luaInterface.callGlobalField(global, field, args...));
}
template<class... T>
void raiseGameEvent(const std::string& field, const T&... args)
{
    raiseGlobalEvent("g_game", field, args...);
}
""",
    "src/client/things/worldmap.h": """#pragma once
// The map as the things on it use it, passed in each call that needs it.
class WorldMap
{
public:
    virtual ~WorldMap() = default;
    virtual int tileCount() const = 0;
};
""",
    "src/client/things/locator.h": """#pragma once
#include "worldmap.h"
class WorldMapLocator
{
public:
    virtual WorldMap& map() = 0;
protected:
    ~WorldMapLocator() = default;
};
void installLocator(WorldMapLocator* locator);
""",
    "src/client/things/locator.cpp": "#include \"locator.h\"\n",
    "src/client/things/creature.h": CREATURE_WITH % "",
    "src/client/things/creature.cpp": """#include "creature.h"
#include "scriptevents.h"
void Creature::walk(WorldMap& map)
{
    WorldMap* current = &map;
    m_steps += current->tileCount();
    raiseGameEvent("onWalk", m_steps);
    raiseGlobalEvent("g_game", "onCreatureWalk", m_name);
}
void Creature::forEachStep(const std::function<void(int)>& visit) const
{
    for(int step = 0; step < m_steps; ++step)
        visit(step);
}
""",
    "src/client/map/CMakeLists.txt": "vk_library(client_map SOURCES map.cpp DEPS client_things)\n",
    "src/client/map/map.h": """#pragma once
#include <client/things/worldmap.h>
class Map final : public WorldMap
{
public:
    int tileCount() const override;
};
extern Map g_map;
""",
    "src/client/map/map.cpp": """#include "map.h"
#include <client/things/creature.h>
Map g_map;
int Map::tileCount() const { return 1; }
void walkOnce(Creature& creature) { creature.walk(g_map); }
""",
    "src/client/protocol/CMakeLists.txt": "vk_library(client_protocol SOURCES protocolgame.cpp DEPS client_map)\n",
    "src/client/protocol/protocolgame.cpp": """#include <client/things/scriptevents.h>
void parseLogin() { raiseGameEvent("onLogin"); }
""",
    "src/client/game/CMakeLists.txt": "vk_library(client_game SOURCES game.cpp DEPS client_protocol)\n",
    "src/client/game/game.h": """#pragma once
#include <client/things/creature.h>
class Game
{
public:
    void walk(int direction);
    void follow(Creature& creature);
};
extern Game g_game;
""",
    "src/client/game/game.cpp": """#include "game.h"
Game g_game;
void Game::walk(int) {}
void Game::follow(Creature& creature) { creature.forEachStep([this](int step) { walk(step); }); }
""",
    "src/client/lua/CMakeLists.txt": "vk_library(client_lua SOURCES luafunctions_game.cpp DEPS client_game)\n",
    "src/client/lua/luafunctions_game.cpp": """#include <client/game/game.h>
void registerGame()
{
    luabinder::registerSingleton("g_game", &g_game)
        .method("walk", &Game::walk)
        .method("follow", &Game::follow);
}
""",
}

GAME_CALLS = """#include "game.h"
Game g_game;
void Game::walk(int) {}
void stepped(int) {}
void Game::follow(Creature& creature) { %s }
"""

MAP_WITH = """#include "map.h"
#include <client/things/locator.h>
Map g_map;
int Map::tileCount() const { return 1; }
%s
"""



# (case, files replaced or added, a text the check must print)
SHAPES = [
    ("raw_m_member", {"src/client/things/creature.h": CREATURE_WITH % "    WorldMap* m_map = nullptr;"},
     "keeps WorldMap* m_map"),
    ("function_member_assigned_by_the_game", {
        "src/client/things/creature.h": CREATURE_WITH % "    std::function<void(int)> onStep;",
        "src/client/game/game.cpp": GAME_CALLS % "creature.onStep = [this](int step) { walk(step); };"},
     "fills client_things's callback onStep"),
    ("function_pointer_member_assigned_by_the_game", {
        "src/client/things/creature.h": CREATURE_WITH % "    void (*onStep)(int) = nullptr;",
        "src/client/game/game.cpp": GAME_CALLS % "creature.onStep = &stepped;"},
     "fills client_things's callback onStep"),
    ("self_installing_static_on_several_lines", {"src/client/map/map.cpp": MAP_WITH % """
class MapLocator : public WorldMapLocator
{
public:
    MapLocator()
    {
        installLocator(this);
    }
    WorldMap& map() override { return g_map; }
};
MapLocator mapLocator;
"""}, "hands itself to the WorldMapLocator"),
    ("shared_ptr_member", {"src/client/things/creature.h": CREATURE_WITH % "    std::shared_ptr<WorldMap> m_world;"},
     "keeps std::shared_ptr<WorldMap> m_world"),
    ("raw_member_without_prefix", {"src/client/things/creature.h": CREATURE_WITH % "    WorldMap* world = nullptr;"},
     "keeps WorldMap* world"),
    ("callback_slot_filled_by_a_setter", {
        "src/client/things/creature.h": CREATURE_WITH % """    void setStepHandler(std::function<void(int)> handler) { m_stepHandler = std::move(handler); }
    std::function<void(int)> m_stepHandler;""",
        "src/client/game/game.cpp": GAME_CALLS % "creature.setStepHandler([this](int step) { walk(step); });"},
     "through setStepHandler"),
    ("namespace_scope_inline_function_the_game_assigns", {
        "src/client/things/steps.h": "#pragma once\n#include <functional>\ninline std::function<void(int)> g_onStep;\n",
        "src/client/game/game.cpp": GAME_CALLS % "g_onStep = [](int step) { g_game.walk(step); };"},
     "fills client_things's callback g_onStep"),
    ("locator_in_a_function_local_static_filled_by_a_static", {
        "src/client/things/worldmap.h": CLEAN["src/client/things/worldmap.h"] +
            "inline WorldMap*& worldMap()\n{\n    static WorldMap* map = nullptr;\n    return map;\n}\n",
        "src/client/map/map.cpp": MAP_WITH % "static const bool installed = (worldMap() = &g_map, true);"},
     "keeps WorldMap* map (function-local static)"),
    ("interface_with_empty_default_virtuals", {
        "src/client/things/stepobserver.h":
            "#pragma once\nclass StepObserver\n{\npublic:\n    virtual ~StepObserver() = default;\n"
            "    virtual void onStep(int) {}\n};\n",
        "src/client/things/creature.h": CREATURE_WITH % "    StepObserver* m_observer = nullptr;",
        "src/client/game/game.h": CLEAN["src/client/game/game.h"].replace(
            "class Game\n{\npublic:", "#include <client/things/stepobserver.h>\nclass Game : public StepObserver\n{\n"
            "public:\n    void onStep(int step) override;")},
     "keeps StepObserver* m_observer"),
    ("game_called_by_name_through_the_script_engine", {
        "src/client/things/creature.cpp": CLEAN["src/client/things/creature.cpp"].replace(
            'raiseGameEvent("onWalk", m_steps);', 'luaInterface.callGlobalField("g_game", "walk", m_steps);')},
     "calls g_game.walk by name"),
    ("self_installing_static_on_one_line", {"src/client/map/map.cpp": MAP_WITH %
        "static struct MapLocator : WorldMapLocator { MapLocator() { installLocator(this); } "
        "WorldMap& map() override { return g_map; } } mapLocator;"},
     "hands itself to the WorldMapLocator"),
    ("self_installer_handed_on_by_a_second_static", {"src/client/map/map.cpp": MAP_WITH % """
class MapLocator : public WorldMapLocator
{
public:
    WorldMap& map() override { return g_map; }
};
static MapLocator s_locator;
static const bool s_installed = [] {
    installLocator(&s_locator);
    return true;
}();
"""}, "hands s_locator"),
    # The same rule at other scopes and under other names.
    ("reference_static_member_and_container", {"src/client/things/creature.h": CREATURE_WITH %
        "    static inline std::vector<const WorldMap*> s_maps;"}, "keeps std::vector<const WorldMap*> s_maps"),
    ("pointer_in_an_anonymous_namespace", {"src/client/things/locator.cpp":
        "#include \"locator.h\"\nnamespace {\nWorldMap *current = nullptr;\n}\n"}, "keeps WorldMap * current"),
    ("forward_declared_class_of_a_library_above", {"src/client/things/creature.h": "class Game;\n" +
        CREATURE_WITH % "    Game* m_game = nullptr;"}, "reaches Game (a class of client_game)"),
    ("callbacks_the_game_adds_to_a_list", {
        "src/client/things/steps.h": "#pragma once\n#include <functional>\n#include <vector>\n"
                                     "inline std::vector<std::function<void()>> g_listeners;\n",
        "src/client/game/game.cpp": GAME_CALLS % "g_listeners.push_back([] {});"},
     "fills client_things's callback g_listeners"),
    ("static_callback_handed_out_by_reference", {
        "src/client/things/locator.cpp": "#include <functional>\n"
            "std::function<void()>& stepHook()\n{\n    static std::function<void()> hook;\n    return hook;\n}\n",
        "src/client/game/game.cpp": GAME_CALLS % "stepHook() = [] {};"},
     "fills client_things's callback hook through stepHook"),
    ("callback_kept_by_a_constructor", {
        "src/client/things/creature.h": CREATURE_WITH %
            "    explicit Creature(std::function<void()> done) : m_done(std::move(done)) {}\n"
            "    std::function<void()> m_done;",
        "src/client/game/game.cpp": GAME_CALLS % "Creature other([] {});"},
     "fills client_things's callback m_done through Creature"),
    ("game_called_in_script_text", {
        "src/client/things/creature.cpp": CLEAN["src/client/things/creature.cpp"].replace(
            'raiseGameEvent("onWalk", m_steps);', 'luaInterface.runBuffer("g_game:walk(1)", "walk");')},
     "runs script text calling g_game.walk"),
    ("game_field_chosen_at_run_time", {
        "src/client/things/creature.cpp": CLEAN["src/client/things/creature.cpp"].replace(
            'raiseGameEvent("onWalk", m_steps);', 'raiseGameEvent(m_name, m_steps);')},
     "calls raiseGameEvent with a name chosen at run time"),
    ("installer_handed_on_by_a_second_static_object", {"src/client/map/map.cpp": MAP_WITH % """
class MapLocator : public WorldMapLocator
{
public:
    WorldMap& map() override { return g_map; }
};
MapLocator s_locator;
struct Installer
{
    Installer() { installLocator(&s_locator); }
} installer;
"""}, "hands s_locator"),
]

# Ways that are no fault: in a call, for the length of the call; the game's
# own script events; a field chosen by the caller of the event helpers.
ALLOWED = [
    ("a_map_passed_in_a_call_and_a_local", {}),
    ("a_lambda_in_a_call", {"src/client/game/game.cpp": GAME_CALLS % "creature.forEachStep([](int) {});"}),
    ("an_event_raised_on_the_game", {"src/client/things/creature.cpp": CLEAN["src/client/things/creature.cpp"].replace(
        'raiseGameEvent("onWalk", m_steps);', 'luaInterface.callGlobalField("g_game", "onStep", m_steps);')}),
    ("a_callback_slot_the_library_fills_itself", {
        "src/client/things/creature.h": CREATURE_WITH % """    void setStepHandler(std::function<void(int)> handler) { m_stepHandler = std::move(handler); }
    std::function<void(int)> m_stepHandler;"""}),
]


def write_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class RuntimeLayering(unittest.TestCase):
    def run_check(self, changes):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**CLEAN, **changes})
            done = subprocess.run([sys.executable, "-B", CHECK, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_each_way_up_is_refused(self):
        for case, changes, message in SHAPES:
            with self.subTest(case):
                rc, out = self.run_check(changes)
                self.assertEqual(rc, 1, out)
                self.assertIn(message, out)

    def test_ways_kept_for_a_call_or_to_scripts_pass(self):
        for case, changes in ALLOWED:
            with self.subTest(case):
                rc, out = self.run_check(changes)
                self.assertEqual(rc, 0, out)

    def test_the_repository_passes(self):
        done = subprocess.run([sys.executable, "-B", CHECK], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
