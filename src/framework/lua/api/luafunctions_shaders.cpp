#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/shaderprogram.h>

void registerShaderProgramLuaFunctions()
{
    luabinder::registerClass<ShaderProgram>();
    // A painter program shows scripts only its own function, not ShaderProgram's.
    luabinder::registerClass<PainterShaderProgram>()
        .method("addMultiTexture", &PainterShaderProgram::addMultiTexture);
}
