/*
 * Keeps a copy of each input event that a window raises, in the order raised, and gives the types
 * or key codes as plain vectors that a test can compare in one step.
 */
#pragma once

#include <framework/platform/platformwindow.h>

#include <string>
#include <vector>

// Collects the input events a window raises.
struct InputRecorder
{
    std::vector<InputEvent> events;

    void attach(PlatformWindow& window)
    {
        // The callback holds this recorder's address, so the recorder must not move while the
        // window can raise events.
        window.setOnInputEvent([this](const InputEvent& event) { events.push_back(event); });
    }
    std::vector<Fw::InputEventType> types() const
    {
        std::vector<Fw::InputEventType> result;
        for(const InputEvent& event : events)
            result.push_back(event.type);
        return result;
    }
    std::vector<int> keys() const
    {
        std::vector<int> result;
        for(const InputEvent& event : events)
            result.push_back(event.keyCode);
        return result;
    }
};
