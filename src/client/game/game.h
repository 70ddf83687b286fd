#pragma once

#include <bitset>
#include <cstddef>

// The game controller: the state of one game session.
class Game
{
public:
    static constexpr std::size_t FeatureCount = 131;

    bool getFeature(int feature) const;
    void enableFeature(int feature) { setFeature(feature, true); }
    void disableFeature(int feature) { setFeature(feature, false); }
    void setFeature(int feature, bool enabled);
    void resetFeatures() { m_features.reset(); }

    int getProtocolVersion() const { return m_protocolVersion; }
    int getClientVersion() const { return m_clientVersion; }
    void setProtocolVersion(int version) { m_protocolVersion = version; }
    void setClientVersion(int version) { m_clientVersion = version; }

private:
    std::bitset<FeatureCount> m_features;
    int m_protocolVersion = 0;
    int m_clientVersion = 0;
};

extern Game g_game;
