/*
 * Checks how the GL function table is filled from a loader, using a fake that knows only the names
 * a test offers. The pointers it returns lead to integers, so they may be compared but not called.
 */
#include <framework/graphics/glfunctions.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::map<std::string, int>& offered()
{
    static std::map<std::string, int> names;
    return names;
}

// Hands out the address of the name's map entry, so each name has its own pointer.
void* fakeLoader(const char* name)
{
    // A lookup with [] would add the name and so offer it. Map entries do not move, so the
    // addresses stay valid as names are added.
    auto it = offered().find(name);
    return it == offered().end() ? nullptr : &it->second;
}

TEST(GLFunctions, FrameBufferEntriesFallBackToTheirExtensionNames)
{
    // The table is a global, so it is put back at the end for other tests.
    const GLFunctions saved = g_gl;
    offered().clear();
    // glBindFramebuffer is offered under both names to show that the plain one wins.
    for(const char* name : {"glClear", "glGenFramebuffersEXT", "glBindFramebuffer", "glBindFramebufferEXT", "glViewportEXT"})
        offered()[name] = 0;

    const std::vector<std::string> missing = loadGLFunctions(&fakeLoader);
    EXPECT_EQ(reinterpret_cast<void*>(g_gl.Clear), &offered()["glClear"]);
    EXPECT_EQ(reinterpret_cast<void*>(g_gl.GenFramebuffers), &offered()["glGenFramebuffersEXT"]);
    EXPECT_EQ(reinterpret_cast<void*>(g_gl.BindFramebuffer), &offered()["glBindFramebuffer"]);
    // Only frame-buffer entry points have an extension fallback.
    EXPECT_EQ(g_gl.Viewport, nullptr);
    EXPECT_NE(std::find(missing.begin(), missing.end(), "glViewport"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "glClear"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "glGenFramebuffers"), missing.end());
    g_gl = saved;
}

} // namespace
