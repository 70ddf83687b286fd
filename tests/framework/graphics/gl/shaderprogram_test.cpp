/*
 * Tests how shader programs are compiled and linked, and how they remember uniform values so that
 * unchanged ones are not sent again. Programs come from the default source table or from short
 * texts written to fail, and one is put together shader by shader to see when it links. Recorders
 * on g_gl count the uniform calls and start after the programs are created, so calls made during
 * creation stay out of the counts. Tests that leave a program in use end with
 * ShaderProgram::release().
 */
#include "glfixture.h"

#include <framework/core/clock.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/paintershadersources.h>

#include "framework/core/testclock.h"

namespace {

using ShaderProgramTest = GlTest;

// Compiles a new program at each call, so the uniform values it remembers are not shared between
// tests. Gives null when no entry has the name.
PainterShaderProgramPtr defaultProgram(const std::string& name)
{
    for(const auto& program : PainterShaderSources::defaultPrograms())
        if(name == program.name)
            return ShaderProgram::create(program.name, program.vertexSource, program.fragmentSource, program.useColorMatrix);
    return nullptr;
}

TEST_F(ShaderProgramTest, DefaultProgramsCompileAndLink)
{
    // A failed ASSERT inside the lambda leaves only the lambda, so the log is still captured and
    // checked below.
    const std::string log = capturedLog([] {
        for(const auto& source : PainterShaderSources::defaultPrograms()) {
            const PainterShaderProgramPtr program =
                ShaderProgram::create(source.name, source.vertexSource, source.fragmentSource, source.useColorMatrix);
            ASSERT_TRUE(program) << source.name;
            EXPECT_TRUE(program->isLinked());
            EXPECT_EQ(program->isUsingColorMatrix(), std::string(source.name) == "drawOutfitLayersProgram");
            EXPECT_NE(program->getUniformLocation(PainterShaderProgram::PROJECTION_MATRIX_UNIFORM), -1) << source.name;
            // EXPECT_NE on two booleans wants exactly one of them true: the colour uniform must
            // exist in each default program but drawNewProgram, and must be absent there.
            EXPECT_NE(program->getUniformLocation(PainterShaderProgram::COLOR_UNIFORM) != -1,
                      std::string(source.name) == "drawNewProgram") << source.name;
        }
    });
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(ShaderProgram::getCurrentProgram(), 0u);
}

TEST_F(ShaderProgramTest, BrokenSourcesAreLoggedAndGiveNoProgram)
{
    const auto& textured = PainterShaderSources::defaultPrograms()[0];
    PainterShaderProgramPtr program;
    std::string log = capturedLog([&] {
        program = ShaderProgram::create("brokenFragment", textured.vertexSource, "void main() { gl_FragColor = nothing; }", false);
    });
    EXPECT_FALSE(program);
    EXPECT_NE(log.find("ERROR: failed to compile shader: brokenFragment\n"), std::string::npos) << log;
    // The text compared with is the message and one more newline, so a longer log means that the
    // driver's own words were added.
    EXPECT_GT(log.size(), std::string("ERROR: failed to compile shader: brokenFragment\n\n").size()) << "driver log missing";

    // Compiles, but the vertex stage writes a varying the fragment stage reads with another type.
    log = capturedLog([&] {
        program = ShaderProgram::create("mismatched", "varying vec3 v; void main() { v = vec3(1.0); gl_Position = vec4(0.0); }",
                                        "varying vec2 v; void main() { gl_FragColor = vec4(v, 0.0, 1.0); }", false);
    });
    EXPECT_FALSE(program);
    EXPECT_NE(log.find(", mismatched linking error ("), std::string::npos) << log;

    // OpenGL ES sources get a precision line first, so they cannot carry a version line.
    if(g_graphics.isOpenGLES()) {
        capturedLog([&] { program = ShaderProgram::create("versioned", "#version 100\n" + textured.vertexSource, textured.fragmentSource, false); });
        EXPECT_FALSE(program);
    }
}

// The texts handed to glShaderSource while alive.
class ShaderSources
{
public:
    // GlCallRecorder would keep only the pointer to the text, which may be gone once the call
    // returns, so this one copies the text during the call. As with the other recorders, the
    // static members allow one at a time.
    ShaderSources()
    {
        s_real = g_gl.ShaderSource;
        s_texts.clear();
        // A lambda without captures converts to the plain function pointer that the table holds.
        // It records only the first string, which is the whole source when the caller passes one.
        g_gl.ShaderSource = [](gltypes::GLuint shader, gltypes::GLsizei count, const gltypes::GLchar* const* text,
                               const gltypes::GLint* length) {
            s_texts.emplace_back(text[0]);
            s_real(shader, count, text, length);
        };
    }
    ~ShaderSources() { g_gl.ShaderSource = s_real; }
    ShaderSources(const ShaderSources&) = delete;
    ShaderSources& operator=(const ShaderSources&) = delete;

    const std::vector<std::string>& texts() const { return s_texts; }

private:
    static inline void (*s_real)(gltypes::GLuint, gltypes::GLsizei, const gltypes::GLchar* const*, const gltypes::GLint*) = nullptr;
    static inline std::vector<std::string> s_texts;
};

// OpenGL ES gets a precision line in front of both stages; desktop GL the text as it is.
TEST_F(ShaderProgramTest, BothStagesGetTheBackEndsPrefix)
{
    const std::string prefix = g_graphics.isOpenGLES() ? "precision highp float;\n" : "";
    const auto& textured = PainterShaderSources::defaultPrograms().front();
    ShaderSources sources;
    ASSERT_TRUE(ShaderProgram::create("prefixed", textured.vertexSource, textured.fragmentSource, false));
    // One text for each stage, the vertex shader's before the fragment shader's.
    ASSERT_EQ(sources.texts().size(), 2u);
    EXPECT_EQ(sources.texts()[0], prefix + textured.vertexSource);
    EXPECT_EQ(sources.texts()[1], prefix + textured.fragmentSource);
}

TEST_F(ShaderProgramTest, UniformsAreSentOnlyWhenTheirValueChanges)
{
    // Set up before the programs are made, since they count their time from the link.
    TestClock clock;
    const PainterShaderProgramPtr solid = defaultProgram("drawSolidColorProgram");
    const PainterShaderProgramPtr outfit = defaultProgram("drawOutfitLayersProgram");
    ASSERT_TRUE(solid && outfit);

    GlCallRecorder<&GLFunctions::Uniform4f> uniform4f;
    GlCallRecorder<&GLFunctions::UniformMatrix3fv> uniformMatrix3;
    GlCallRecorder<&GLFunctions::UniformMatrix4fv> uniformMatrix4;
    GlCallRecorder<&GLFunctions::Uniform2f> uniform2f;
    GlCallRecorder<&GLFunctions::Uniform1f> uniform1f;
    GlCallRecorder<&GLFunctions::UseProgram> useProgram;

    solid->setColor(Color(1.0f, 0.9995f, 1.0f, 1.0f)); // within the tolerance of the white it starts with
    EXPECT_EQ(uniform4f.count(), 0u);
    solid->setColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    // 0.2505 is only 0.0005 away from the 0.25 already sent, within the tolerance, so the count
    // stays at one.
    solid->setColor(Color(0.5f, 0.2505f, 1.0f, 1.0f));
    EXPECT_EQ(uniform4f.count(), 1u);
    EXPECT_EQ(useProgram.count(), 1u) << "bind uses the program once";

    outfit->setColor(Color::red);
    EXPECT_EQ(uniform4f.count(), 1u) << "the colour matrix program takes no vec4 colour";
    outfit->setMatrixColor(Matrix4());
    outfit->setMatrixColor(Matrix4());
    // The colour matrix is the exception: it is sent at each call, even when it is equal to the
    // last one.
    EXPECT_EQ(uniformMatrix4.count(), 2u);

    Matrix3 projection;
    projection(0, 0) = 0.5f;
    solid->setProjectionMatrix(projection);
    solid->setProjectionMatrix(projection);
    solid->setTransformMatrix(Matrix3());
    // Only the first projection is a change. Its repeat and the default transform equal what the
    // program already holds.
    EXPECT_EQ(uniformMatrix3.count(), 1u);

    solid->setResolution(Size(-1, -1));
    solid->setOffset(Point(0, 0));
    solid->setCenter(Point(3, 4));
    solid->setCenter(Point(3, 4));
    // The resolution and the offset given above equal the starting values, so the single call is
    // the first setCenter.
    EXPECT_EQ(uniform2f.count(), 1u);

    clock.advanceMillis(250);
    solid->updateTime();
    solid->updateTime();
    // 250 ms after the link is 0.25 s. The second updateTime sees the same clock value and sends
    // nothing.
    ASSERT_EQ(uniform1f.count(), 1u);
    EXPECT_NEAR(std::get<1>(uniform1f.calls()[0]), 0.25f, 1e-4);
    ShaderProgram::release();
}

TEST_F(ShaderProgramTest, BindLinksAProgramWhoseShadersChanged)
{
    TestClock clock;
    const auto& solid = PainterShaderSources::defaultPrograms()[1];
    const PainterShaderProgramPtr program(new PainterShaderProgram("late"));
    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::ShaderType_Vertex, solid.vertexSource));
    ASSERT_TRUE(program->addShaderFromSourceCode(Shader::ShaderType_Fragment, solid.fragmentSource));
    EXPECT_FALSE(program->isLinked());
    // These two seconds pass before the link. If time counted from construction, updateTime below
    // would have 2.0 to send; counted from the link it is still 0, the value already held.
    clock.advanceMillis(2000);
    GlCallRecorder<&GLFunctions::Uniform4f> uniform4f;
    EXPECT_TRUE(program->bind());
    EXPECT_TRUE(program->isLinked());
    ASSERT_EQ(uniform4f.count(), 1u) << "cached values are sent at the link";
    // The recorded call is the location followed by red, green, blue and alpha, so element 4 is
    // the alpha of the initial white.
    EXPECT_FLOAT_EQ(std::get<4>(uniform4f.calls()[0]), 1.0f);

    GlCallRecorder<&GLFunctions::Uniform1f> uniform1f;
    program->updateTime();
    EXPECT_EQ(uniform1f.count(), 0u) << "time counts from the link";
    ShaderProgram::release();
}

} // namespace
