"""scripts/check-symbols on stand-in build folders: each game-side library an
archive of one small object compiled here with g++, plus objects that make a
lower library (things) refer to what only a higher one (game) defines. Each
such reference must be refused; a weak definition both hold must not."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.environ.get("SYMBOLS_CHECK", os.path.join(ROOT, "scripts", "check-symbols"))
LIBRARIES = ["things", "map", "protocol", "game", "ui", "lua"]

# A class of game whose virtuals are all inline: its vtable and typeinfo are
# weak definitions of each object that needs them.
UP = "struct Up { virtual ~Up() = default; virtual int f() { return 1; } };\nUp* makeUp() { return new Up; }\n"
# The same class as a lower library declares it: f is its key function, so the
# vtable and typeinfo are left to the object that defines f.
UP_DECLARED = "struct Up { virtual ~Up(); virtual int f(); };\n"

# (case, {library: source}, a text the check must print)
UPWARD = [
    ("inline_function", {
        "game": "inline int upInline() { return 3; }\nint gameUse() { return upInline(); }\n",
        "things": "int upInline();\nint thingsUse() { return upInline(); }\n"},
     "client_things refers to upInline() of client_game"),
    ("inline_variable", {
        "game": "inline int upCounter = 5;\nint* gameCounter() { return &upCounter; }\n",
        "things": "extern int upCounter;\nint thingsCounter() { return upCounter; }\n"},
     "client_things refers to upCounter of client_game"),
    ("template_instance", {
        "game": "template<class T> T twice(T v) { return v * 2; }\nint gameTwice() { return twice(3); }\n",
        "things": "template<class T> T twice(T v);\nint thingsTwice() { return twice(4); }\n"},
     "client_things refers to int twice<int>(int) of client_game"),
    ("vtable", {
        "game": UP,
        "things": UP_DECLARED + "Up* thingsMakeUp() { return new Up; }\n"},
     "client_things refers to vtable for Up of client_game"),
    ("typeinfo", {
        "game": UP,
        "things": "#include <typeinfo>\n" + UP_DECLARED + "const std::type_info& thingsType() { return typeid(Up); }\n"},
     "client_things refers to typeinfo for Up of client_game"),
    ("function", {
        "game": "int gameOnly() { return 9; }\n",
        "things": "int gameOnly();\nint thingsCall() { return gameOnly(); }\n"},
     "client_things refers to gameOnly() of client_game"),
    ("framework_to_the_game_side", {
        "game": "int gameOnly() { return 9; }\n",
        "framework/core": "int gameOnly();\nint coreCall() { return gameOnly(); }\n"},
     "framework_core refers to gameOnly() of client_game"),
]

# References that stay at or below their library.
DOWNWARD = [
    ("weak_definition_in_a_lower_and_a_higher_library", {
        "things": "inline int shared() { return 7; }\nint thingsShared() { return shared(); }\n",
        "things/other": "int shared();\nint thingsOther() { return shared(); }\n",
        "game": "inline int shared() { return 7; }\nint gameShared() { return shared(); }\n"}),
    ("higher_refers_to_lower", {
        "things": UP_DECLARED + "Up::~Up() = default;\nint Up::f() { return 2; }\nint thingsOnly() { return 2; }\n",
        "game": UP_DECLARED + "int thingsOnly();\nint gameCall() { Up* up = new Up; return thingsOnly() + up->f(); }\n"}),
]


def archive_path(build, library):
    if library.startswith("framework/"):
        name = library.split("/", 1)[1]
        return os.path.join(build, "src", "framework", name, f"libframework_{name}.a")
    return os.path.join(build, "src", "client", library, f"libclient_{library}.a")


def make_build(build, sources):
    """Archives of every game-side library: a marker object each, plus sources
    (keyed by library, or library/name for a second object of one)."""
    objects = {}
    for library in LIBRARIES:
        objects.setdefault(library, []).append((f"marker_{library}", f"int marker_{library}() {{ return 1; }}\n"))
    for key, text in sources.items():
        parts = key.split("/")
        library = "/".join(parts[:2]) if parts[0] == "framework" else parts[0]
        name = parts[-1] if len(parts) > (2 if parts[0] == "framework" else 1) else "shape"
        objects.setdefault(library, []).append((name, text))
    for library, items in objects.items():
        folder = os.path.dirname(archive_path(build, library))
        os.makedirs(folder, exist_ok=True)
        compiled = []
        for name, text in items:
            source = os.path.join(folder, name + ".cpp")
            with open(source, "w") as f:
                f.write(text)
            compiled.append(source[:-4] + ".o")
            subprocess.run(["g++", "-std=c++20", "-O0", "-c", source, "-o", compiled[-1]], check=True)
        subprocess.run(["ar", "rcs", archive_path(build, library), *compiled], check=True)


class Symbols(unittest.TestCase):
    def run_check(self, sources):
        with tempfile.TemporaryDirectory() as build:
            make_build(build, sources)
            done = subprocess.run([sys.executable, "-B", CHECK, build], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_each_reference_up_is_refused(self):
        for case, sources, message in UPWARD:
            with self.subTest(case):
                rc, out = self.run_check(sources)
                self.assertEqual(rc, 1, out)
                self.assertIn(message, out)

    def test_references_at_or_below_pass(self):
        for case, sources in DOWNWARD:
            with self.subTest(case):
                rc, out = self.run_check(sources)
                self.assertEqual(rc, 0, out)

    def test_a_missing_archive_is_reported(self):
        with tempfile.TemporaryDirectory() as build:
            done = subprocess.run([sys.executable, "-B", CHECK, build], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("build first", done.stderr)

    @unittest.skipUnless(os.environ.get("VK_BUILD_DIR"), "the build folder is given by CTest")
    def test_the_build_passes(self):
        done = subprocess.run([sys.executable, "-B", CHECK, os.environ["VK_BUILD_DIR"]],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
