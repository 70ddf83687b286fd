#pragma once

// Construction order of the program's global objects, one row per global:
// lower values are constructed first and destroyed last. A global is defined
// as `VK_GLOBAL(Row) Type g_name;` wherever its class lives; a new global takes
// a free value between its neighbours. A program keeps its own table of the
// values from ProgramFirst to ProgramLast (made after the script interface,
// before the rest of the framework) and from ProgramLateFirst on (made after
// the framework and destroyed before it).
enum class GlobalOrder : int {
    LuaInterface = 150, // before every global that may hold script-visible objects
    ProgramFirst = 151,
    ProgramLast = 1049,
    AdaptiveRenderer = 1050,
    AsyncDispatcher = 1060,
    Clock = 1070,
    Configs = 1080,
    Dispatcher = 1090,
    GraphicsDispatcher = 1100,
    App = 1110,
    Logger = 1120,
    Modules = 1130,
    Resources = 1140,
    Graphics = 1145,
    Atlas = 1150,
    DrawBatches = 1160,
    MainThreadDrawQueue = 1170,
    Fonts = 1180,
    FrameBuffers = 1190,
    Shaders = 1200,
    TextRenderCache = 1210,
    Textures = 1220,
    Http = 1230,
    Mouse = 1240,
    ConnectionsIoContext = 1250,
    ConnectionsOutputBuffers = 1260,
    Window = 1270,
    Proxy = 1280,
    Sounds = 1290,
    ClockOrigin = 1295,
    UI = 1300,
    CryptBase64 = 1310,
    CryptRsa = 1320,
    Extras = 1330,
    Stats = 1340,
    ProgramLateFirst = 1341,
};

#define VK_GLOBAL(row) __attribute__((init_priority(static_cast<int>(GlobalOrder::row))))

// Every row, in table order; the check below keeps the values strictly increasing.
inline constexpr GlobalOrder globalConstructionOrder[] = {
    GlobalOrder::AdaptiveRenderer, GlobalOrder::AsyncDispatcher, GlobalOrder::Clock, GlobalOrder::Configs,
    GlobalOrder::Dispatcher, GlobalOrder::GraphicsDispatcher, GlobalOrder::App, GlobalOrder::Logger,
    GlobalOrder::Modules, GlobalOrder::Resources, GlobalOrder::Graphics, GlobalOrder::Atlas, GlobalOrder::DrawBatches,
    GlobalOrder::MainThreadDrawQueue, GlobalOrder::Fonts, GlobalOrder::FrameBuffers, GlobalOrder::Shaders,
    GlobalOrder::TextRenderCache, GlobalOrder::Textures, GlobalOrder::Http, GlobalOrder::Mouse,
    GlobalOrder::ConnectionsIoContext, GlobalOrder::ConnectionsOutputBuffers, GlobalOrder::Window, GlobalOrder::Proxy,
    GlobalOrder::Sounds, GlobalOrder::ClockOrigin, GlobalOrder::UI, GlobalOrder::CryptBase64,
    GlobalOrder::CryptRsa, GlobalOrder::Extras, GlobalOrder::Stats,
};

constexpr bool globalOrderIsIncreasing()
{
    int previous = static_cast<int>(GlobalOrder::ProgramLast);
    for(GlobalOrder row : globalConstructionOrder) {
        if(static_cast<int>(row) <= previous)
            return false;
        previous = static_cast<int>(row);
    }
    return previous < static_cast<int>(GlobalOrder::ProgramLateFirst);
}
static_assert(globalOrderIsIncreasing(), "global rows must be listed in construction order with increasing values");
