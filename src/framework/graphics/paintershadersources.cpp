/*
 * Holds the GLSL text of the default programs and joins it into vertex and fragment sources. The
 * textured and solid programs are assembled from parts: a main that declares calculatePosition or
 * calculatePixel, followed by a string that defines it. The outfit, batch, text and line programs
 * bring complete shaders of their own. Attribute and uniform names must match the tables in
 * PainterShaderProgram, since values reach the shaders by name.
 */
#include "paintershadersources.h"

namespace {

// The transform is applied first, then the projection. Only xy of the result is kept and w is 1,
// so both matrices have to be affine. A u_Depth of 8192 gives a z of 0.5.
const std::string positionFunction = R"(
    attribute vec2 a_Vertex;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    uniform float u_Depth;
    vec4 calculatePosition() {
        return vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, u_Depth / 16384.0, 1.0);
    }
)";

const std::string plainVertexMain = R"(
    vec4 calculatePosition();
    void main() {
        gl_Position = calculatePosition();
    }
)";

// a_Vertex and the position uniforms are left out here because positionFunction, appended after
// this text, declares them.
const std::string texturedVertexMain = R"(
    attribute vec2 a_TexCoord;
    uniform mat3 u_TextureMatrix;
    varying vec2 v_TexCoord;
    vec4 calculatePosition();
    void main() {
        gl_Position = calculatePosition();
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    }
)";

// Here u_Offset moves the texture coordinate, not the vertex: v_TexCoord2 points at the mask texel
// that belongs to the same pixel. It is added before the texture matrix, so it is in the same
// units as a_TexCoord.
const std::string outfitVertex = R"(
    attribute vec2 a_TexCoord;
    attribute vec2 a_Vertex;
    uniform mat3 u_TextureMatrix;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    uniform float u_Depth;
    uniform vec2 u_Offset;
    varying vec2 v_TexCoord;
    varying vec2 v_TexCoord2;
    void main() {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, u_Depth / 16384.0, 1.0);
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
        v_TexCoord2 = (u_TextureMatrix * vec3(a_TexCoord + u_Offset,1.0)).xy;
    }
)";

// batchFragment chooses its source by v_TexCoord.x after the texture matrix, so the matrix must
// preserve those ranges. A matrix that halves x would turn a fonts coordinate of 2.2 into 1.1,
// which would be read from the atlas.
const std::string batchVertex = R"(
    attribute vec2 a_Vertex;
    attribute vec2 a_TexCoord;
    attribute vec4 a_Color;
    uniform mat3 u_ProjectionMatrix;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_TextureMatrix;
    varying vec2 v_TexCoord;
    varying vec4 v_Color;
    void main() {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
        v_Color = a_Color;
    }
)";

// u_Offset is added to the vertex before the transform, so the same coordinates can be drawn
// elsewhere by changing one uniform, and the offset is scaled and rotated with the text.
const std::string textVertex = R"(
    attribute vec2 a_TexCoord;
    uniform mat3 u_TextureMatrix;
    varying vec2 v_TexCoord;
    attribute vec2 a_Vertex;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    uniform float u_Depth;
    uniform vec2 u_Offset;
    void main() {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy + u_Offset, 1.0)).xy, 1.0, 1.0);
        v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord,1.0)).xy;
    }
)";

const std::string lineVertex = R"(
    attribute vec2 a_Vertex;
    uniform mat3 u_TransformMatrix;
    uniform mat3 u_ProjectionMatrix;
    void main() {
        gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
    }
)";

// Nearly transparent pixels are dropped only at a positive depth, where they would otherwise still
// write to an enabled depth buffer.
const std::string fragmentMain = R"(
    uniform float u_Depth;
    vec4 calculatePixel();
    void main() {
        gl_FragColor = calculatePixel();
        if(gl_FragColor.a < 0.01 && u_Depth > 0.0)
            discard;
    }
)";

const std::string texturedPixel = R"(
    varying vec2 v_TexCoord;
    uniform vec4 u_Color;
    uniform sampler2D u_Tex0;
    vec4 calculatePixel() {
        return texture2D(u_Tex0, v_TexCoord) * u_Color;
    }
)";

const std::string solidPixel = R"(
    uniform vec4 u_Color;
    vec4 calculatePixel() {
        return u_Color;
    }
)";

// The texture serves as a mask only: a texel with alpha 0.5 gives the full u_Color, not half of
// it, so soft edges turn hard.
const std::string solidOnTexturePixel = R"(
    uniform vec4 u_Color;
    varying vec2 v_TexCoord;
    uniform sampler2D u_Tex0;
    vec4 calculatePixel() {
        if(texture2D(u_Tex0, v_TexCoord).a > 0.01)
            return u_Color;
        return vec4(0,0,0,0);
    }
)";

// The mask colour picks a column of u_Color: yellow 0, red 1, green 2, blue 3. Red is tested
// first, so a magenta mask (1, 0, 1) counts as red and takes column 1. A mask with no channel
// above 0.9 leaves the pixel untinted.
const std::string outfitFragment = R"(
    uniform mat4 u_Color;
    varying vec2 v_TexCoord;
    varying vec2 v_TexCoord2;
    uniform sampler2D u_Tex0;
    void main() {
        gl_FragColor = texture2D(u_Tex0, v_TexCoord);
        vec4 texcolor = texture2D(u_Tex0, v_TexCoord2);
        if(texcolor.r > 0.9) {
            if(texcolor.g > 0.9)
                gl_FragColor *= u_Color[0];
            else
                gl_FragColor *= u_Color[1];
        } else if(texcolor.g > 0.9) {
            gl_FragColor *= u_Color[2];
        } else if(texcolor.b > 0.9) {
            gl_FragColor *= u_Color[3];
        }
        if(gl_FragColor.a < 0.01) discard;
    }
)";

// Below 0: untextured; from 1.5 on: the fonts atlas, shifted right by 2 (DrawBatch::fontsAtlasShift).
const std::string batchFragment = R"(
    varying vec2 v_TexCoord;
    varying vec4 v_Color;
    uniform sampler2D u_Atlas;
    uniform sampler2D u_Fonts;
    void main() {
        if(v_TexCoord.x < 0.0) { gl_FragColor = v_Color; return; }
        if(v_TexCoord.x > 1.5) { gl_FragColor = texture2D(u_Fonts, v_TexCoord - vec2(2.0, 0.0)) * v_Color; return; }
        gl_FragColor = texture2D(u_Atlas, v_TexCoord) * v_Color;
    }
)";

const std::string textFragment = R"(
    varying vec2 v_TexCoord;
    uniform vec4 u_Color;
    uniform sampler2D u_Tex0;
    void main() {
        gl_FragColor = texture2D(u_Tex0, v_TexCoord) * u_Color;
    }
)";

// No texture is read, so line draws need no texture coordinates.
const std::string lineFragment = R"(
    uniform vec4 u_Color;
    void main() {
        gl_FragColor = u_Color;
    }
)";

} // namespace

namespace PainterShaderSources {

// The order must match Painter::DefaultProgram, which is used as an index. The last field is true
// only for the outfit program, the one whose u_Color is a mat4.
const std::array<DefaultProgram, 7>& defaultPrograms()
{
    // Built on the first call from the strings above, which are themselves constructed at
    // start-up. A call from another file's static initialiser could come before they exist.
    static const std::array<DefaultProgram, 7> programs = {{
        {"drawTexturedProgram", texturedVertexMain + positionFunction, fragmentMain + texturedPixel, false},
        {"drawSolidColorProgram", plainVertexMain + positionFunction, fragmentMain + solidPixel, false},
        {"drawSolidColorOnTextureProgram", texturedVertexMain + positionFunction, fragmentMain + solidOnTexturePixel, false},
        {"drawOutfitLayersProgram", outfitVertex, outfitFragment, true},
        {"drawNewProgram", batchVertex, batchFragment, false},
        {"drawTextProgram", textVertex, textFragment, false},
        {"drawLineProgram", lineVertex, lineFragment, false},
    }};
    return programs;
}

} // namespace PainterShaderSources
