#include "featureset.h"

#include <framework/stdext/exception.h>

namespace {
// Constant-initialised: every global's constructor may read or switch features.
constinit FeatureSet features;
} // namespace

constinit const FeatureSet& g_features = features;

FeatureSet& writableFeatures() { return features; }

std::size_t FeatureSet::bit(int number)
{
    if(number < 0 || static_cast<std::size_t>(number) >= Count)
        throw stdext::exception("invalid bitset position");
    return static_cast<std::size_t>(number);
}
