/*
 * Gives nine atomic switches a lookup by text name. The constructor fills a map from each name to
 * a description and a pointer to the switch itself, so a value set by name is at once seen by code
 * that reads the member directly. Setting, reading and describing go through one lookup, which
 * ends the program on an unknown name.
 */
#include "extras.h"
#include "logger.h"

#include <cstdlib>

Extras::Extras()
    : m_options{
          {"limitedPolling", {"Limited polling", &limitedPolling}},
          {"debugWalking", {"Debug walking", &debugWalking}},
          {"debugPredictiveWalking", {"Debug predictive walking", &debugPredictiveWalking}},
          {"debugPathfinding", {"Debug path finding", &debugPathfinding}},
          {"debugRender", {"Debug render", &debugRender}},
          {"debugProxy", {"Debug proxy", &debugProxy}},
          {"disablePredictiveWalking", {"Disable predictive walking", &disablePredictiveWalking}},
          {"showPredictions", {"Show predictions", &showPredictions}},
          {"debugWidgets", {"Debug widgets", &debugWidgets}},
      }
{
}

Extras::Option& Extras::option(const std::string& name)
{
    // A plain find, because operator[] would add an unknown name with a null value pointer.
    const auto it = m_options.find(name);
    if(it == m_options.end()) {
        g_logger.fatal("Invalid extraOptions key:" + name);
        // Reached only when logging has already stopped for a fatal exit elsewhere.
        std::quick_exit(-1);
    }
    return it->second;
}

void Extras::set(const std::string& name, bool value)
{
    *option(name).value = value;
}

bool Extras::get(const std::string& name)
{
    return *option(name).value;
}

std::string Extras::getDescription(const std::string& name)
{
    return option(name).description;
}

std::vector<std::string> Extras::getAll() const
{
    // The names come out sorted, in the map's order, not in that of the constructor.
    std::vector<std::string> names;
    for(const auto& [name, option] : m_options)
        names.push_back(name);
    return names;
}
