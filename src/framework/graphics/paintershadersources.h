#pragma once

#include <array>
#include <string>

// GLSL sources of the painter's own programs (no version line, so that the
// same text compiles as desktop GLSL and as GLSL ES 1.00).
namespace PainterShaderSources {

struct DefaultProgram
{
    const char* name;
    std::string vertexSource;
    std::string fragmentSource;
    bool useColorMatrix;
};

// The seven default programs, in the painter's order.
const std::array<DefaultProgram, 7>& defaultPrograms();

} // namespace PainterShaderSources
