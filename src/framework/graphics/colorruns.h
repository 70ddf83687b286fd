#pragma once

#include <framework/stdext/color.h>

#include <utility>
#include <vector>

// Colour runs over quads of six vertices: each pair is (end quad, colour) and
// covers the quads from the previous run's end up to its own.
using ColorRuns = std::vector<std::pair<int, Color>>;
