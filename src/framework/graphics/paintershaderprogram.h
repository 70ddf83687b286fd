/*
 * Pairs uniform slots with members that remember what GL was last given. The setters write through
 * locations that link looks up, so a program has to be linked before they are used, and linking
 * again keeps the remembered values.
 */
#pragma once

#include "matrix.h"
#include "shaderprogram.h"
#include "texture.h"

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <string>
#include <vector>

// The program the painter draws with: fixed attribute locations, a fixed set
// of uniforms whose last values are cached so that unchanged values cost no
// GL call, and up to three extra textures on units 1 to 3.
class PainterShaderProgram : public ShaderProgram
{
public:
    // The values are the GL locations bound at link time, so vertex arrays can be set up the same
    // way for each program.
    enum Attribute {
        VERTEX_ATTR = 0,
        TEXCOORD_ATTR = 1,
        DEPTH_ATTR = 2,
        COLOR_ATTR = 3,
        DEPTH_TEXCOORD_ATTR = 4
    };
    // Indexes into the table of uniform locations. The numbering skips 4, so a slot is not a
    // position in the list of names.
    enum Uniform {
        PROJECTION_MATRIX_UNIFORM = 0,
        TEXTURE_MATRIX_UNIFORM = 1,
        TRANSFORM_MATRIX_UNIFORM = 2,
        COLOR_UNIFORM = 3,
        TIME_UNIFORM = 5,
        DEPTH_UNIFORM = 6,
        TEX0_UNIFORM = 7,
        TEX1_UNIFORM = 8,
        TEX2_UNIFORM = 9,
        TEX3_UNIFORM = 10,
        ATLAS_TEX_UNIFORM = 11,
        FONTS_TEX_UNIFORM = 12,
        RESOLUTION_UNIFORM = 13,
        OFFSET_UNIFORM = 14,
        CENTER_UNIFORM = 15
    };
    static constexpr size_t MaxMultiTextures = 3;

    explicit PainterShaderProgram(const std::string& name);

    bool link() override;
    // Called by link while the program is bound. An override should still run this version, which
    // looks up the locations and assigns the sampler units.
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& transformMatrix);
    void setProjectionMatrix(const Matrix3& projectionMatrix);
    void setTextureMatrix(const Matrix3& textureMatrix);
    void setColor(const Color& color);
    void setMatrixColor(const Matrix4& colors);
    void setResolution(const Size& resolution);
    void setOffset(const Point& offset);
    void setCenter(const Point& center);
    void updateTime();

    void addMultiTexture(const std::string& file);
    void bindMultiTextures();

    // Set this before link: setupUniforms checks it to decide whether u_Color may be written as a
    // vec4.
    void setUseColorMatrix(bool useColorMatrix) { m_useColorMatrix = useColorMatrix; }
    bool isUsingColorMatrix() const { return m_useColorMatrix; }
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

private:
    float m_startTime = 0;
    Color m_color = Color::white;
    float m_depth = 0;
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    Matrix3 m_textureMatrix;
    // No real size equals this, so the first setResolution call gets past the unchanged check.
    Size m_resolution{-1, -1};
    Point m_offset{0, 0};
    Point m_center{0, 0};
    float m_time = 0;
    std::vector<TexturePtr> m_multiTextures;
    bool m_useColorMatrix = false;
};
