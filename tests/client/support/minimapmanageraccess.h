#pragma once

#include <client/map/minimapmanager.h>

// The minimap manager as the program starts it, which terminate does not give
// back: no minimaps, none current, not the map's source of records.
class MinimapManagerAccess
{
public:
    static void reset(MinimapManager& manager)
    {
        manager.terminate();
        if(manager.m_casual)
            setMinimapRecordSource(nullptr);
        manager.dropHd();
        manager.m_current = nullptr;
        manager.m_hdMode = false;
        manager.m_casual.reset();
    }
};
