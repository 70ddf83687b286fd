/*
 * Resolves each name of the VK_GL_FUNCTIONS list through the given loader, writes the result into
 * the matching g_gl slot and collects the names that resolved to nothing.
 */
#include "glfunctions.h"

#include <cstring>
#include <type_traits>

GLFunctions g_gl;

namespace {

bool isFrameBufferEntry(const char* name)
{
    return std::strstr(name, "Framebuffer") != nullptr || std::strcmp(name, "GenerateMipmap") == 0;
}

} // namespace

std::vector<std::string> loadGLFunctions(GLProcLoader loader)
{
    std::vector<std::string> missing;
    auto load = [&](auto& slot, const char* name) {
        void* proc = loader((std::string("gl") + name).c_str());
        if(!proc && isFrameBufferEntry(name))
            proc = loader((std::string("gl") + name + "EXT").c_str());
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(proc);
        // The slot is null here, so entries named in the returned list must not be called.
        if(!proc)
            missing.push_back(std::string("gl") + name);
    };
#define VK_GL_LOAD(ret, name, params) load(g_gl.name, #name);
    VK_GL_FUNCTIONS(VK_GL_LOAD)
#undef VK_GL_LOAD
    return missing;
}
