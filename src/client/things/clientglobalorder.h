#pragma once

#include <framework/stdext/globalorder.h>

// Construction order of the game side's globals, in the rows the framework
// leaves to the program (the late ones after its own): lower values are constructed first and destroyed
// last. A global is defined as `VK_CLIENT_GLOBAL(Row) Type g_name;`.
enum class ClientGlobalOrder : int {
    Session = 160, // before the others, which may read it as they are made
    Game = 210,
    Map = 220, // holds script-visible tiles
    Houses = 230, // hold tiles and doors of the map
    Creatures = 240, // creature types and spawns
    Sprites = 1010,
    Things = 1020,
    Towns = 1030,
    HealthBars = 1040,
    MinimapManager = 1350, // destroyed first: its threads use the framework's globals
};

#define VK_CLIENT_GLOBAL(row) __attribute__((init_priority(static_cast<int>(ClientGlobalOrder::row))))

inline constexpr ClientGlobalOrder clientGlobalConstructionOrder[] = {
    ClientGlobalOrder::Session, ClientGlobalOrder::Game, ClientGlobalOrder::Map, ClientGlobalOrder::Houses,
    ClientGlobalOrder::Creatures, ClientGlobalOrder::Sprites, ClientGlobalOrder::Things, ClientGlobalOrder::Towns,
    ClientGlobalOrder::HealthBars, ClientGlobalOrder::MinimapManager,
};

// Increasing, each row within the rows left to the program.
constexpr bool clientGlobalOrderFitsTheProgramRows()
{
    int previous = static_cast<int>(GlobalOrder::ProgramFirst) - 1;
    for(ClientGlobalOrder row : clientGlobalConstructionOrder) {
        const int value = static_cast<int>(row);
        const bool early = value <= static_cast<int>(GlobalOrder::ProgramLast);
        if(value <= previous || (!early && value < static_cast<int>(GlobalOrder::ProgramLateFirst)) || value > 65535)
            return false;
        previous = value;
    }
    return true;
}
static_assert(clientGlobalOrderFitsTheProgramRows(), "client global rows must increase within the program's rows");
