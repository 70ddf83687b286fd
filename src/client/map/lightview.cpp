/*
 * Collects the lights of a map view and darkens or tints the drawn map with them through one small
 * texture. Lights are added in order, and setFirstLight notes for a tile from which light on they
 * count. Then draw computes one texel per tile in main memory, uploads the texels and multiplies
 * them onto the destination, and finally hands the lit tile centres to the map. The pixel buffer
 * and the record of the last upload are shared by all views.
 */
#include "lightview.h"
#include "map.h"

#include <client/things/spritemanager.h>

#include <framework/graphics/drawcoords.h>
#include <framework/graphics/glconstants.h>
#include <framework/graphics/glfunctions.h>
#include <framework/graphics/painter.h>

#include <utility>

namespace {

// Grows to the largest map drawn so far and does not shrink, so bytes past the current map are
// left from earlier passes.
std::vector<uint8_t>& sharedPixels()
{
    static std::vector<uint8_t> pixels;
    return pixels;
}

// The light texture whose GL storage the last pass made, main thread only.
struct UploadedStorage
{
    // Compared along with the name, since GL may give the name of a deleted texture to a new one.
    uint32_t serial = 0;
    uint32_t name = 0;
    Size size;
};

UploadedStorage& uploadedStorage()
{
    static UploadedStorage storage;
    return storage;
}

Color scaledAmbient(uint8_t color, uint8_t intensity)
{
    Color ambient = Color::from8bit(color);
    // Intensity 255 keeps the colour, 51 leaves a fifth of it.
    const float k = float(intensity) / 255.0f;
    ambient.r *= k;
    ambient.g *= k;
    ambient.b *= k;
    ambient.a *= k;
    return ambient;
}

} // namespace

LightView::LightView(const TexturePtr& lightTexture, const Size& mapSize, const Rect& dest, const Rect& src,
                     uint8_t color, uint8_t intensity)
    : DrawQueueItem(lightTexture, Color::white), m_mapSize(mapSize), m_dest(dest), m_src(src),
      m_globalLight(scaledAmbient(color, intensity))
{
    // Each side is checked by itself, as two negative ones would multiply to a positive count.
    const int tiles = mapSize.width() > 0 && mapSize.height() > 0 ? mapSize.width() * mapSize.height() : 0;
    m_shades.resize(size_t(tiles));
}

LightView::~LightView() = default;

void LightView::addLightSource(const Point& center, uint8_t color, uint8_t intensity, bool tileLight)
{
    // A thing light right after a tile light of the same place and colour is merged into it:
    // intensities 100 and 120 leave one tile light of 120. The list does not grow then, so
    // first-light indices must count stored lights, not calls.
    if(!m_lights.empty() && !tileLight) {
        Light& last = m_lights.back();
        if(last.tile && last.pos == center && last.color == color) {
            last.intensity = std::max(last.intensity, intensity);
            return;
        }
    }
    Light light;
    light.pos = center;
    light.color = color;
    light.intensity = intensity;
    light.tile = tileLight;
    m_lights.push_back(light);
}

// The index is x + y x width, as in LightTexels::compute; one outside the map is ignored.
void LightView::setFirstLight(size_t tileIndex, uint64_t firstLight)
{
    if(tileIndex < m_shades.size())
        m_shades[tileIndex].firstLight = firstLight;
}

const std::vector<uint8_t>& LightView::pixelBuffer() { return sharedPixels(); }

void LightView::draw()
{
    const int S = g_sprites.getSpriteSize();
    // Without sprites there is no tile size to map.
    if(m_shades.empty() || S <= 0)
        return;
    const int width = m_mapSize.width(), height = m_mapSize.height();
    std::vector<uint8_t>& pixels = sharedPixels();
    const size_t bytes = m_shades.size() * 4;
    if(pixels.size() < bytes)
        pixels.resize(bytes, 0);
    // Runs even without a texture or painter, because the map gets the lit points either way.
    LightTexels::compute(m_mapSize, m_globalLight, m_lights, m_shades, S, pixels.data(), m_litPoints);

    if(texture && currentPainter) {
        currentPainter->updateTexture(*texture);
        g_gl.BindTexture(GL_TEXTURE_2D, texture->getId());
        // The texture the last pass gave its storage keeps it: only the texels change.
        UploadedStorage& uploaded = uploadedStorage();
        // TexSubImage2D needs existing storage of this size. Only one texture is remembered, so
        // two drawn in turn get new storage each time.
        if(uploaded.serial == texture->getSerial() && uploaded.name == texture->getId() && uploaded.size == m_mapSize) {
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        } else {
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            uploaded = {texture->getSerial(), texture->getId(), m_mapSize};
        }
        // The painter caches the bound texture: put its binding back.
        g_gl.BindTexture(GL_TEXTURE_2D, currentPainter->getBoundTextureId());

        const float s = float(S);
        // Texture coordinates count texels, one per tile: with S = 32, source pixels 32 to 95 give
        // u1 = 1 and u2 = 1 + 64 / 32 = 3.
        const float u1 = float(m_src.left()) / s, v1 = float(m_src.top()) / s;
        const float u2 = u1 + float(m_src.right() - m_src.left() + 1) / s;
        const float v2 = v1 + float(m_src.bottom() - m_src.top() + 1) / s;
        DrawCoords coords;
        coords.vertices()->addRect(m_dest);
        VertexArray& texCoords = *coords.texCoords();
        // Two triangles, whose corners must come in the order addRect uses for the destination.
        for(const auto& [u, v] : {std::pair{u1, v1}, {u2, v1}, {u1, v2}, {u1, v2}, {u2, v1}, {u2, v2}})
            texCoords.addVertex(u, v);
        currentPainter->setColor(Color::white);
        // Under multiplication a channel of 255 leaves the map as it is and 0 turns it black.
        currentPainter->setCompositionMode(Painter::CompositionMode_Multiply);
        currentPainter->drawTextureCoords(coords, texture);
        currentPainter->setCompositionMode(Painter::CompositionMode_Blend);
    }
    // The exchange leaves the member empty; compute only appends, so a second draw would otherwise
    // repeat the points.
    g_map.setLitPoints(std::exchange(m_litPoints, {}));
}
