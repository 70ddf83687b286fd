#pragma once

#include <client/things/featureset.h>
#include <client/things/sessionstate.h>

// The session's values and features as a test found them, put back by restore().
struct SessionSnapshot
{
    SessionState session = g_session;
    FeatureSet features = g_features;

    void restore() const
    {
        g_session = session;
        writableFeatures() = features;
    }
};
