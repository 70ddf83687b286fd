#pragma once

// One window and GL context for the whole GL test program: g_gl is filled
// from the back end and g_graphics initialised before the first test.
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/texture.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// Makes the program's context current and clears pending GL errors.
void useTestContext();
// After a test: runs the posted deletions and expects no GL error left.
void finishGlTest();

class GlTest : public ::testing::Test
{
protected:
    void SetUp() override { useTestContext(); }
    void TearDown() override { finishGlTest(); }
};

// Records the calls made through one entry of g_gl while alive, forwarding each to GL.
template<auto Slot>
class GlCallRecorder;

template<class R, class... A, R (*GLFunctions::*Slot)(A...)>
class GlCallRecorder<Slot>
{
public:
    GlCallRecorder()
    {
        s_real = g_gl.*Slot;
        s_calls.clear();
        g_gl.*Slot = &forward;
    }
    ~GlCallRecorder() { g_gl.*Slot = s_real; }
    GlCallRecorder(const GlCallRecorder&) = delete;
    GlCallRecorder& operator=(const GlCallRecorder&) = delete;

    const std::vector<std::tuple<A...>>& calls() const { return s_calls; }
    size_t count() const { return s_calls.size(); }
    void clear() { s_calls.clear(); }

private:
    static R forward(A... args)
    {
        s_calls.emplace_back(args...);
        return s_real(args...);
    }
    static inline R (*s_real)(A...) = nullptr;
    static inline std::vector<std::tuple<A...>> s_calls;
};

// Records the names of the textures deleted through g_gl while alive.
class DeletedTextures
{
public:
    DeletedTextures();
    ~DeletedTextures();
    DeletedTextures(const DeletedTextures&) = delete;
    DeletedTextures& operator=(const DeletedTextures&) = delete;

    const std::vector<uint32_t>& names() const { return s_names; }

private:
    static void forward(gltypes::GLsizei n, const gltypes::GLuint* names);
    static inline void (*s_real)(gltypes::GLsizei, const gltypes::GLuint*) = nullptr;
    static inline std::vector<uint32_t> s_names;
};

// Draws the texture over a width x height RGBA frame buffer with the default
// textured program; gives the pixels, bottom row (texture row 0) first.
std::vector<uint8_t> drawTextureAndRead(const TexturePtr& texture, int width, int height);

// Everything the logger printed while the function ran.
template<class F>
std::string capturedLog(F&& function)
{
    ::testing::internal::CaptureStdout();
    function();
    return ::testing::internal::GetCapturedStdout();
}
