#pragma once

#include "colorruns.h"
#include "drawcoords.h"
#include "matrix.h"
#include "paintershaderprogram.h"
#include "texture.h"

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <array>
#include <cstdint>
#include <vector>

// The only issuer of 2D draw calls. Keeps the drawing state, sets GL state
// only when it changes, and draws coordinate sets through the painter
// programs. Main thread only; one exists while graphics are initialised.
class Painter
{
public:
    enum CompositionMode {
        CompositionMode_Blend = 0,
        CompositionMode_Multiply = 1,
        CompositionMode_Add = 2,
        CompositionMode_Replace = 3,
        CompositionMode_BlendBehind = 4,
        CompositionMode_Modulate = 5,
        CompositionMode_ReplaceAlpha = 6,
        CompositionMode_AddAlpha = 7,
        CompositionMode_BlendBehindAddAlpha = 8
    };
    enum BlendEquation {
        BlendEquation_Add = 0,
        BlendEquation_Max = 1,
        BlendEquation_Subtract = 2
    };
    // The default programs, in the order they are made.
    enum DefaultProgram {
        DrawTexturedProgram = 0,
        DrawSolidColorProgram,
        DrawSolidColorOnTextureProgram,
        DrawOutfitLayersProgram,
        DrawNewProgram,
        DrawTextProgram,
        DrawLineProgram,
        DefaultProgramCount
    };
    // GL draw modes drawCoords accepts.
    enum DrawMode { Triangles = 0x0004, TriangleStrip = 0x0005 };

    static constexpr int MaxSavedStates = 10;

    explicit Painter(const Size& resolution);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void setColor(const Color& color) { m_state.color = color; }
    void setMatrixColor(const Matrix4& colors) { m_matrixColor = colors; }
    // None restores the default program of textured draws.
    void setShaderProgram(PainterShaderProgram* program) { m_state.shaderProgram = program; }
    void setShaderProgram(const PainterShaderProgramPtr& program) { m_state.shaderProgram = program.get(); }
    // The program of the next drawCoords.
    void setDrawProgram(PainterShaderProgram* program) { m_drawProgram = program; }
    void setCompositionMode(int mode);
    void setBlendEquation(int equation);
    void setClipRect(const Rect& clipRect);
    void setAlphaWriting(bool enable);
    void setTexture(const TexturePtr& texture);
    void setResolution(const Size& resolution);

    const Size& getResolution() const { return m_state.resolution; }
    const Color& getColor() const { return m_state.color; }
    int getCompositionMode() const { return m_state.compositionMode; }
    int getBlendEquation() const { return m_state.blendEquation; }
    const Rect& getClipRect() const { return m_state.clipRect; }
    bool getAlphaWriting() const { return m_state.alphaWriting; }
    PainterShaderProgram* getShaderProgram() const { return m_state.shaderProgram; }
    const TexturePtr& getTexture() const { return m_state.texture; }
    uint32_t getBoundTextureId() const { return m_boundTextureId; }
    const Matrix3& getTransformMatrix() const { return m_state.transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_state.projectionMatrix; }
    const Matrix3& getTextureMatrix() const { return m_state.textureMatrix; }
    void setProjectionMatrix(const Matrix3& projection) { m_state.projectionMatrix = projection; }
    const PainterShaderProgramPtr& getDefaultProgram(DefaultProgram which) const { return m_defaultPrograms[which]; }
    int getSavedStateCount() const { return m_savedStateCount; }

    void applyCompositionMode();
    void applyClipRect();

    void resetState();
    void saveAndResetState();
    void restoreSavedState();

    void pushTransformMatrix();
    void popTransformMatrix();
    void translate(float x, float y);
    void rotate(float angle);
    void rotate(float x, float y, float angle);

    // Calls Texture::update outside setTexture: an upload binds the texture on
    // unit 0, so the painter's binding is put back when one may have happened.
    void updateTexture(Texture& texture);

    void drawCoords(const DrawCoords& coords, DrawMode mode, const ColorRuns* runs = nullptr);
    void drawTextureCoords(const DrawCoords& coords, const TexturePtr& texture, const ColorRuns* runs = nullptr);
    void drawTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src);
    void drawText(const Point& offset, const DrawCoords& coords, const Color& color, const TexturePtr& fontTexture,
                  const std::string& shader);
    void drawColoredText(const Point& offset, const DrawCoords& coords, const ColorRuns& runs, const TexturePtr& fontTexture,
                         const std::string& shader);
    void drawLine(const float* points, int count, int width);
    // Draws the first `count` vertices of the draw batch from the texture atlas.
    void drawBatch(int count);

    uint32_t getDrawCalls() const { return m_drawCalls; }
    uint32_t getDrawVertices() const { return m_drawVertices; }
    void resetDrawCounters() { m_drawCalls = m_drawVertices = 0; }

    // The projection setResolution makes for a target of this size.
    static Matrix3 projectionFor(const Size& resolution);

private:
    struct State
    {
        Size resolution{-1, -1};
        Matrix3 transformMatrix;
        Matrix3 projectionMatrix;
        Matrix3 textureMatrix;
        Color color = Color::white;
        int compositionMode = CompositionMode_Blend;
        int blendEquation = BlendEquation_Add;
        Rect clipRect;
        TexturePtr texture;
        PainterShaderProgram* shaderProgram = nullptr;
        bool alphaWriting = true;
    };

    void applyBlendEquation();
    // Attribute `index` from the array, through its GL buffer when it has one.
    static void setAttribute(uint32_t index, const VertexArray& array);
    void drawRuns(int vertexCount, const ColorRuns& runs, PainterShaderProgram& program);
    // Binds the text program (named, else the default) with the painter's state and the arrays.
    PainterShaderProgram& prepareText(const Point& offset, const DrawCoords& coords, const TexturePtr& fontTexture,
                                      const std::string& shader);

    DrawCoords m_coordsBuffer;
    std::vector<Matrix3> m_transformStack;
    // What the painter draws with; saveAndResetState keeps a copy.
    State m_state;
    std::array<State, MaxSavedStates> m_savedStates;
    int m_savedStateCount = 0;
    uint32_t m_boundTextureId = 0;
    Matrix4 m_matrixColor;
    uint32_t m_drawVertices = 0;
    uint32_t m_drawCalls = 0;
    PainterShaderProgram* m_drawProgram = nullptr;
    std::array<PainterShaderProgramPtr, DefaultProgramCount> m_defaultPrograms;
};

// The painter while graphics are initialised, none otherwise.
extern Painter* currentPainter;
