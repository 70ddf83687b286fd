#pragma once

#include <client/protocol/protocolversion.h>
#include <client/things/featureset.h>
#include <client/things/sessionstate.h>

// The session's values, features and protocol version as a test found them,
// put back by restore().
struct SessionSnapshot
{
    SessionState session = g_session;
    FeatureSet features = g_features;
    int protocolVersion = sessionProtocolVersion();

    void restore() const
    {
        g_session = session;
        writableFeatures() = features;
        setSessionProtocolVersion(protocolVersion);
    }
};
