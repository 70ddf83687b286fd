#include "game.h"

#include <framework/stdext/globalorder.h>
#include <framework/stdext/exception.h>

VK_GLOBAL(Game) Game g_game;

static std::size_t featureBit(int feature)
{
    if(feature < 0 || static_cast<std::size_t>(feature) >= Game::FeatureCount)
        throw stdext::exception("invalid bitset position");
    return static_cast<std::size_t>(feature);
}

bool Game::getFeature(int feature) const { return m_features.test(featureBit(feature)); }

void Game::setFeature(int feature, bool enabled) { m_features.set(featureBit(feature), enabled); }
