#pragma once

#include <client/things/thingtypemanager.h>

// Whether g_things ran before a fixture started it (a program's environment
// may keep it running throughout): the fixture's end puts that back.
class ThingTypesState
{
public:
    void save() { m_running = g_things.getNullThingType() != nullptr; }
    void restore() const
    {
        g_things.terminate();
        if(m_running)
            g_things.init();
    }

private:
    bool m_running = false;
};
