#include "sessionstate.h"
#include "clientglobalorder.h"
#include "localplayer.h"

#include <framework/core/app/graphicalapplication.h>

#include <framework/stdext/exception.h>

VK_CLIENT_GLOBAL(Session) SessionState g_session;

int SessionState::osCode() const
{
    if(customOs >= 0)
        return customOs;
    const std::string platform = g_app.getOs();
    if(platform == "windows")
        return 20;
    if(platform == "android")
        return 23;
    return 21;
}

std::string SessionState::capitalizeName(const std::string& name) const
{
    std::string result = name;
    if(!g_features.has(feature::NameCapitalization) || result.empty())
        return result;
    for(std::size_t i = 0; i < result.size(); ++i) {
        if(i != 0 && result[i - 1] != ' ')
            continue;
        const auto byte = static_cast<unsigned char>(result[i]);
        if((byte >= 'a' && byte <= 'z') || byte >= 224)
            result[i] = static_cast<char>(byte - 32);
    }
    return result;
}
