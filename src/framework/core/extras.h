/*
 * Keeps each switch as a public atomic, which can be read without a lookup, beside a table that
 * reaches the same atomics by name.
 */
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Named on/off switches for debugging; the set of names is fixed.
class Extras
{
public:
    Extras();
    // A copied table would still point at the switches of the object it was copied from.
    Extras(const Extras&) = delete;
    Extras& operator=(const Extras&) = delete;

    // An unknown name is a fatal error.
    void set(const std::string& name, bool value);
    bool get(const std::string& name);
    std::string getDescription(const std::string& name);
    std::vector<std::string> getAll() const;

    std::atomic<bool> limitedPolling{true};
    std::atomic<bool> debugWalking{false};
    std::atomic<bool> debugPredictiveWalking{false};
    std::atomic<bool> debugPathfinding{false};
    std::atomic<bool> debugRender{false};
    std::atomic<bool> debugProxy{false};
    std::atomic<bool> disablePredictiveWalking{false};
    std::atomic<bool> showPredictions{false};
    std::atomic<bool> debugWidgets{false};

private:
    struct Option
    {
        std::string description;
        // Points at a member of the same Extras and is not owned.
        std::atomic<bool>* value;
    };

    Option& option(const std::string& name);

    std::map<std::string, Option> m_options;
};

extern Extras g_extras;
