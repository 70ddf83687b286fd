#include "sessionstate.h"
#include "localplayer.h"

#include <framework/stdext/exception.h>

constinit SessionState g_session;

std::size_t SessionState::featureBit(int number)
{
    if(number < 0 || static_cast<std::size_t>(number) >= FeatureCount)
        throw stdext::exception("invalid bitset position");
    return static_cast<std::size_t>(number);
}
