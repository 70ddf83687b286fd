/*
 * Checks how the GL version is read from the driver's text and which drivers init refuses. A fake
 * driver fills the global function table with the few entries init needs before it gives up. Each
 * refusal ends the process, so it runs in a child and is matched by exit code and message.
 */
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/graphics.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Graphics, ReadsTheVersionNumberAtTheStartOfTheText)
{
    // Reading stops at the second dot, and text that does not begin with a number gives 0.
    const std::pair<const char*, double> cases[] = {
        {"4.6.0 NVIDIA 535.0", 4.6}, {"2.0", 2.0}, {"1.4.0", 1.4}, {"4.5 (Compatibility Profile) Mesa 22.3.6", 4.5},
        {"Mesa 4.5", 0.0}, {"", 0.0},
    };
    for(const auto& [text, version] : cases)
        EXPECT_DOUBLE_EQ(Graphics::parseVersion(text), version) << text;
}

// A driver that answers only what init asks before it makes GL objects.
struct FakeDriver
{
    // Static because plain GL function pointers cannot carry an object; the text must also outlive
    // getString(), which returns a pointer into it.
    static inline std::string version;
    static inline int maxTextureSize = 0;

    static const gltypes::GLubyte* getString(gltypes::GLenum name)
    {
        static const std::string renderer = "fake renderer";
        const std::string& text = name == GL_VERSION ? version : renderer;
        return reinterpret_cast<const gltypes::GLubyte*>(text.c_str());
    }
    // Answers every integer query with the texture limit, whatever was asked.
    static void getIntegerv(gltypes::GLenum, gltypes::GLint* value) { *value = maxTextureSize; }
    static gltypes::GLenum getError() { return GL_NO_ERROR; }
    static void enable(gltypes::GLenum) {}

    static void install(const std::string& versionText, int maxSize)
    {
        version = versionText;
        maxTextureSize = maxSize;
        // Starts from a fresh table, so no entry of a real driver is left in it.
        g_gl = GLFunctions();
        g_gl.GetString = &getString;
        g_gl.GetIntegerv = &getIntegerv;
        g_gl.GetError = &getError;
        g_gl.Enable = &enable;
    }
};

struct RefusedDriver
{
    const char* version;
    int maxTextureSize;
    // A regular expression, which is why the brackets in the cases are escaped.
    const char* message;
};

// The version check is desktop GL's; OpenGL ES goes on to the texture-size check.
TEST(GraphicsDeathTest, InitRefusesAnOldDriverOrASmallTextureLimit)
{
    // Each case installs its driver in a child process, so the parent's function table stays as it
    // was.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "Mesa 4.5" is refused because its version reads as 0, while "2.0" just passes that check and
    // fails on 1024 < 2048.
    const RefusedDriver cases[] = {
        {"1.4.0 Mesa", 16384, "Your device doesn't support OpenGL >= 2.0.*GPU: fake renderer OpenGL: 1.4.0 Mesa \\(1.400000\\)"},
        {"Mesa 4.5", 16384, "OpenGL: Mesa 4.5 \\(0.000000\\)"},
        {"2.0", 1024, "maximum texture size 1024 is below the 2048"},
        {"OpenGL ES 3.2 Mesa 22.3.6", 1024, "maximum texture size 1024 is below the 2048"},
    };
    for(const RefusedDriver& driver : cases)
        EXPECT_EXIT(
            {
                FakeDriver::install(driver.version, driver.maxTextureSize);
                g_graphics.init();
            },
            ::testing::ExitedWithCode(255), driver.message)
            << driver.version;
}

} // namespace
