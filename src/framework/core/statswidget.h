#pragma once

#include <cstddef>
#include <string>

// What the widget report of g_stats reads of a widget. Widgets add themselves
// to g_stats while they live; all of it runs on the processing thread.
class StatsWidget
{
public:
    virtual ~StatsWidget() = default;

    virtual std::string statsId() const = 0;
    // The script location that created the widget.
    virtual std::string statsSource() const = 0;
    virtual int statsUseCount() const = 0;
    virtual size_t statsChildCount() const = 0;
    virtual StatsWidget* statsChild(size_t index) const = 0;

    bool statsReached = false;
};
