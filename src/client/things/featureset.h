#pragma once

#include "gamefeatures.h"

#include <bitset>
#include <cstddef>

// The game features switched on. The scripts' choices hold for this session
// and the next ones; a server's hold until its session ends.
class FeatureSet
{
public:
    static constexpr std::size_t Count = 131;

    // Numbers outside the range are never on.
    bool has(int number) const { return static_cast<std::size_t>(number) < Count && m_features[static_cast<std::size_t>(number)]; }
    // The number as a bit of the set; a number outside it throws.
    static std::size_t bit(int number);

    // The scripts' choice.
    void set(int number, bool enabled)
    {
        const std::size_t position = bit(number);
        m_features.set(position, enabled);
        m_scriptFeatures.set(position, enabled);
    }
    // A server's choice.
    void setByServer(int number, bool enabled) { m_features.set(bit(number), enabled); }
    void reset()
    {
        m_features.reset();
        m_scriptFeatures.reset();
    }
    // A session's end: back to what the scripts chose.
    void restoreScriptChoices() { m_features = m_scriptFeatures; }

private:
    std::bitset<Count> m_features;
    std::bitset<Count> m_scriptFeatures;
};

// The session's features, as every layer reads them.
extern const FeatureSet& g_features;

// The same set to change, for its writers alone: the game controller (the
// scripts' choices, a session's end), the protocol (a server's switches),
// the sprite manager (the features its files need) and tests.
FeatureSet& writableFeatures();
