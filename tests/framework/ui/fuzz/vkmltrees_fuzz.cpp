// Markup trees from outside as the program's readers take them: the settings
// file, style files (declarations, bases, unique styles), module descriptors
// (lists, scripts, code entries) and font descriptors (glyph sizes, spacing,
// the first glyph, a texture that is not there). The first byte picks the
// reader; the rest is the file. Every reader ends in its result or its logged
// error.
#include "support/fuzz_driver.h"

#include <framework/core/config.h>
#include <framework/core/modulemanager.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/fontmanager.h>
#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/stdext/exception.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <physfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

enum Reader { Settings, Styles, ModuleDescriptor, Font, ReaderCount };

const char* const fileNames[ReaderCount] = {"fuzz.vkml", "fuzz.vkui", "fuzz.vkmod", "fuzz.vkfont"};

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "markup trees: %s\n", what);
    std::abort();
}

// PhysicsFS over a data folder (the file under test) and an empty write
// folder, and the script state.
const std::filesystem::path& dataFolder()
{
    static const std::filesystem::path folder = [] {
        // In memory where there is such a folder: every run rewrites the file.
        std::error_code error;
        const std::filesystem::path shared = "/dev/shm";
        const std::filesystem::path parent = std::filesystem::is_directory(shared, error) ? shared : std::filesystem::temp_directory_path();
        static const std::filesystem::path base = parent / ("vkml-trees-fuzz-" + std::to_string(getpid()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(base, ignored);
        });
        std::filesystem::create_directories(base / "data");
        std::filesystem::create_directories(base / "write");
        if(!PHYSFS_init(nullptr) || !PHYSFS_setWriteDir((base / "write").c_str()) || !PHYSFS_mount((base / "data").c_str(), "/", 1))
            fault("no file system");
        vkfuzz::quietLog();
        luaInterface.init(); // a module keeps its sandbox there
        return base / "data";
    }();
    return folder;
}

// The top-level tags of the text, when it parses.
std::vector<std::string> topTags(const std::string& text)
{
    std::vector<std::string> tags;
    try {
        for(const VKMLNodePtr& node : VKMLDocument::parse(text, "fuzz")->children())
            tags.push_back(node->tag());
    } catch(const std::exception&) {
    }
    return tags;
}

void readSettings(const std::string& file, const std::string& text)
{
    Config config;
    config.load(file);
    for(const std::string& key : topTags(text)) {
        // Keys come from scripts, which never ask for a "!" tag (a fatal error).
        if(key.starts_with("!"))
            continue;
        try {
            config.getValue(key);
            const std::vector<std::string> list = config.getList(key);
            const VKMLNodePtr node = config.getNode(key);
            if(!node || list.size() != node->children().size())
                fault("a list that is not the node's children");
        } catch(const stdext::exception&) {
        }
    }
}

void readStyles(const std::string& text)
{
    g_ui.clearStyles();
    try {
        g_ui.importStyleFromString(text);
    } catch(const std::exception&) {
        return; // a value the tokenizer refuses reaches the script as an error
    }
    for(const std::string& declaration : topTags(text)) {
        const std::string name = declaration.substr(0, declaration.find('<'));
        g_ui.getStyleClass(name);
    }
    g_ui.clearStyles();
}

void readModule(const std::string& file)
{
    {
        ModuleManager modules;
        modules.discoverModule(file);
    }
    if(luaInterface.stackSize() != 0)
        fault("a module left values on the script stack");
}

void readFont(const std::string& file)
{
    g_fonts.importFont(file);
    g_fonts.clearFonts();
}

} // namespace

VK_FUZZ_TARGET(data, size)
{
    if(size < 1)
        return 0;
    const Reader reader = Reader(data[0] % ReaderCount);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        std::ofstream out(dataFolder() / fileNames[reader], std::ios::binary | std::ios::trunc);
        out << text;
    }
    const std::string file = std::string("/") + fileNames[reader];
    switch(reader) {
    case Settings: readSettings(file, text); break;
    case Styles: readStyles(text); break;
    case ModuleDescriptor: readModule(file); break;
    case Font: readFont(file); break;
    case ReaderCount: break;
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    const auto as = [](Reader reader, const std::string& text) { return std::string(1, char(reader)) + text; };
    return {
        as(Settings, "window-size: 800 600\nfull-screen: false\nmods:\n  - one\n  - two\nkeys:\n  Ctrl+A: say\n"),
        as(Settings, "a: 'quoted \\n text'\nb: [1, 2, 3]\n"),
        as(Styles, "Panel < UIWidget\n  size: 10 20\n  $hover:\n    color: red\n"
                   "Button < Panel\n  text: go\n#Only < UIButton\n  margin: 1\nOnly < Panel\n"),
        as(Styles, "Orphan < Missing\n"),
        as(ModuleDescriptor, "Module\n  name: fuzz\n  description: d\n  author: a\n  website: w\n  version: 1\n"
                             "  autoload: true\n  autoload-priority: 5\n  reloadable: false\n  sandboxed: true\n"
                             "  dependencies: [ game, ui ]\n  load-later:\n    - late\n  scripts: [ a, b ]\n"
                             "  @onLoad: init()\n  @onUnload: |\n    terminate()\n    done()\n"),
        as(ModuleDescriptor, "Module\n  autoload-priority: x\n"),
        as(Font, "Font\n  name: fuzzfont\n  texture: missing\n  height: 14\n  glyph-size: 16 16\n  y-offset: 2\n"
                 "  first-glyph: 32\n  spacing: 1 1\n  space-width: 4\n  default: true\n"),
        as(Font, "Font\n  name: fixed\n  texture: missing\n  height: 10\n  glyph-size: 8 10\n  fixed-glyph-width: 6\n"),
        as(Font, "Font\n  name: bad\n  texture: missing\n  height: 10\n  glyph-size: 8 10\n  first-glyph: 300\n"),
    };
}
