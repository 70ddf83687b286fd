/*
 * Tests shaders kept by name: how they are created, replaced and given extra textures. Programs
 * are made and textures attached when graphicsDispatcher is polled, so a test queues its calls,
 * polls, and only then looks at getShader. Messages about failures appear during that poll too,
 * which is why capturedLog wraps it.
 */
#include "filestest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/paintershadersources.h>
#include <framework/graphics/pngcodec.h>
#include <framework/graphics/shadermanager.h>
#include <framework/graphics/texturemanager.h>

#include <sstream>

namespace {

class ShaderManagerTest : public GlFilesTest
{
protected:
    // Shaders and cached textures are global, and a name left behind would be found by the next
    // test. They are cleared before the base class polls, so their deletions run in this test.
    void TearDown() override
    {
        g_shaders.clear();
        g_textures.clearCache();
        GlFilesTest::TearDown();
    }

    const PainterShaderSources::DefaultProgram& solid = PainterShaderSources::defaultPrograms()[1];
};

TEST_F(ShaderManagerTest, ShaderTextsWithoutANewlineAreReadFromFrag)
{
    write("shaders/a.frag", solid.vertexSource);
    write("shaders/b.frag", solid.fragmentSource);
    g_shaders.createShader("fromFiles", "/shaders/a", "/shaders/b.frag");
    // The vertex text holds newlines and is taken as source. The other has none and is taken as a
    // path, with .frag added when it is left out, so /shaders/b and /shaders/b.frag name the same
    // file.
    g_shaders.createShader("mixed", solid.vertexSource, "/shaders/b");
    EXPECT_FALSE(g_shaders.getShader("fromFiles")) << "made on the graphics dispatcher";
    graphicsDispatcher.poll();
    ASSERT_TRUE(g_shaders.getShader("fromFiles"));
    EXPECT_TRUE(g_shaders.getShader("mixed"));
    EXPECT_FALSE(g_shaders.getShader("fromfiles")) << "names are case-sensitive";

    // A file that is not there fails at the call itself, not at the poll, and leaves nothing that
    // would later make a program.
    EXPECT_ANY_THROW(g_shaders.createShader("missing", "/shaders/none", "/shaders/b"));
    graphicsDispatcher.poll();
    EXPECT_FALSE(g_shaders.getShader("missing"));

    g_shaders.createOutfitShader("outfit", solid.vertexSource, solid.fragmentSource);
    graphicsDispatcher.poll();
    ASSERT_TRUE(g_shaders.getShader("outfit"));
    EXPECT_TRUE(g_shaders.getShader("outfit")->isUsingColorMatrix());
}

TEST_F(ShaderManagerTest, ABrokenRedefinitionKeepsTheProgramInUse)
{
    g_shaders.createShader("map", solid.vertexSource, solid.fragmentSource);
    graphicsDispatcher.poll();
    const PainterShaderProgramPtr first = g_shaders.getShader("map");
    ASSERT_TRUE(first);

    // The newlines make this count as source, so it fails in the compiler instead of being looked
    // up as a file.
    g_shaders.createShader("map", solid.vertexSource, "\nvoid main() { broken }\n");
    const std::string log = capturedLog([] { graphicsDispatcher.poll(); });
    EXPECT_NE(log.find("failed to compile shader: map"), std::string::npos) << log;
    EXPECT_EQ(g_shaders.getShader("map"), first);

    g_shaders.createShader("map", solid.vertexSource, solid.fragmentSource);
    graphicsDispatcher.poll();
    // first still holds the old program, so the new one cannot have the same address by chance.
    EXPECT_NE(g_shaders.getShader("map"), first) << "a working redefinition replaces it";
}

TEST_F(ShaderManagerTest, TexturesAddedAfterTheProgramReachItUpToThree)
{
    std::vector<uint8_t> pixels(16, 255);
    std::ostringstream png;
    encodePng(png, 2, 2, 4, pixels.data());
    write("noise.png", png.str());

    g_shaders.addTexture("waves", "/noise");
    g_shaders.createShader("waves", solid.vertexSource, solid.fragmentSource);
    // Posted calls run in order. The texture added before createShader finds no program; of these
    // four, three are kept and the last one gives the error in the log.
    for(int i = 0; i < 4; ++i)
        g_shaders.addTexture("waves", "/noise");
    g_shaders.addTexture("unknown", "/noise");
    const std::string log = capturedLog([] { graphicsDispatcher.poll(); });

    const PainterShaderProgramPtr program = g_shaders.getShader("waves");
    ASSERT_TRUE(program);
    ASSERT_EQ(program->getMultiTextures().size(), 3u) << "the one posted first found no program";
    EXPECT_NE(log.find("ERROR: cannot add more multi textures to shader, the max is 3 - waves"), std::string::npos) << log;
    const TexturePtr& texture = program->getMultiTextures()[0];
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());

    // The painter's texture on unit 0 stays bound while the extra ones upload.
    const TexturePtr painters(new Texture(Size(2, 2)));
    painters->update();
    g_gl.BindTexture(GL_TEXTURE_2D, painters->getId());
    GlCallRecorder<&GLFunctions::ActiveTexture> activeTexture;
    program->bindMultiTextures();
    EXPECT_NE(texture->getId(), 0u);
    // One call for each of the three textures, on units 1 to 3, and one to return to unit 0. Index
    // 2 is therefore the third texture's unit.
    ASSERT_EQ(activeTexture.count(), 4u);
    EXPECT_EQ(std::get<0>(activeTexture.calls()[2]), GLenum(GL_TEXTURE3));
    EXPECT_EQ(std::get<0>(activeTexture.calls()[3]), GLenum(GL_TEXTURE0));
    GLint bound = 0;
    // The query answers for the active unit, which is unit 0 again by now.
    g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), painters->getId());
}

} // namespace
