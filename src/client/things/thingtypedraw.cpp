// The drawing half of ThingType: phase atlases and the draw operations.
#include "thingtype.h"

#include "drawqueueitemthingwithshader.h"
#include "lightsink.h"
#include "outfitframe.h"
#include "spritemanager.h"
#include "thingatlas.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/graphics/drawqueue.h>
#include <framework/stdext/format.h>

#include <algorithm>

namespace {

// Static storage, because getTexture hands out references: a call with nothing to show must still
// return something that outlives it.
const TexturePtr noTexture;

// One frame picked out of a built phase. The texture is only pointed at, so a Frame is for use
// within one call and must not be kept past a release of the type's textures.
struct Frame
{
    const TexturePtr* texture = nullptr; // the type's own

    Rect rect;
    Point offset;
    int64_t index = 0; // in the phase's frame lists
};

// The destination of a frame drawn at dest, its displacement scaled to the sprite size.
Rect frameDestination(const ThingType& type, const Frame& frame, const Point& dest, int S)
{
    // Parts of a large type extend up and left of dest. For a type 2 sprites wide with
    // displacement 8, S 32 and dest.x 100, the origin is 100 - 8 - 32 = 60.
    return placedFrame(type.frameOrigin(dest, S) + frame.offset, frame.rect);
}

// The widget fit: the frame's destination inside dest and the offset used.
Rect widgetDestination(const ThingType& type, const Frame& frame, const Rect& dest, int S, Point& offset)
{
    const Rect& r = frame.rect;
    offset = frame.offset;
    int W = type.getWidth() * S;
    int H = type.getHeight() * S;
    // A large type whose visible part fits one sprite is shown at one sprite's scale.
    if((type.getWidth() > 1 || type.getHeight() >= 2) && r.right() - r.left() < S && r.bottom() - r.top() < S) {
        // The offset is recomputed from the spare room. With a 2x2 type, S 32 and a visible part
        // of 20x20 pixels, it becomes (32 - 19 - 1) / 2 = 6, which centres the picture in one
        // sprite.
        W = H = S;
        offset.x = (S + r.left() - r.right() - 1) / type.getWidth();
        offset.y = (S + r.top() - r.bottom() - 1) / type.getHeight();
    }
    // The smaller of the two ratios scales both axes, so the picture keeps its proportions and a
    // narrow widget limits the height too.
    const float k = std::min(float(dest.width()) / float(W), float(dest.height()) / float(H));
    const int x1 = dest.left() + int(float(offset.x) * k);
    const int y1 = dest.top() + int(float(offset.y) * k);
    // Rect edges are inclusive, hence the + 1 before scaling and the - 1 after. A 20 pixel wide
    // frame at k 2 covers x1 to x1 + 39.
    const int x2 = x1 + int(float(r.right() - r.left() + 1) * k) - 1;
    const int y2 = y1 + int(float(r.bottom() - r.top() + 1) * k) - 1;
    return Rect(Point(x1, y1), Point(x2, y2));
}

} // namespace

// Returns a built atlas at once; otherwise it checks the size, composes the picture, uploads it
// and fills the phase's frame lists. The reference points into the type's own list, or at the
// empty texture on failure.
const TexturePtr& ThingType::getTexture(int phase)
{
    // ThingTypeManager::check compares this time with its limit, so asking for a texture keeps the
    // type's atlases alive.
    m_lastUse = static_cast<int64_t>(g_clock.seconds());
    if(m_null || phase < 0 || phase >= m_animationPhases)
        return noTexture;
    // This test reads m_phaseAtlases directly, as phaseTextures() would allocate the lists. The
    // other branch makes missing lists, and resets those whose length no longer matches the phase
    // count.
    if(m_phaseAtlases && m_phaseAtlases->textures.size() == size_t(m_animationPhases)) {
        TexturePtr& built = m_phaseAtlases->textures[size_t(phase)];
        if(built)
            return built;
    } else if(phaseTextures().size() != size_t(m_animationPhases)) {
        releaseTextures();
    }
    TexturePtr& texture = phaseTextures()[size_t(phase)];
    if(texture)
        return texture;

    const int S = g_sprites.getSpriteSize();
    std::string error;
    // The size is tested before the picture is composed, which spares the work for an atlas that
    // could not become a texture. A grid of 4 by 2 cells at S 32 needs 128x64 pixels. Without a
    // grid the test is skipped and build decides.
    const auto grid = ThingAtlas::chooseGrid(getWidth(), getHeight(), ThingAtlas::framesPerPhase(*this), S);
    if(grid && !Texture::fitsMaxTextureSize(Size(grid->cols * S, grid->rows * S)))
        error = stdext::format("its atlas of %dx%d pixels exceeds the maximum texture size", grid->cols * S, grid->rows * S);
    std::optional<ThingAtlas::Phase> atlas;
    if(error.empty())
        atlas = ThingAtlas::build(*this, phase, S, [](uint32_t id) { return g_sprites.getSpriteImage(int(id)); }, error);
    // The finished picture is measured again, since its size comes from build and not from the
    // grid above.
    if(atlas && !Texture::fitsMaxTextureSize(atlas->image->getSize()))
        error = "its picture exceeds the maximum texture size";
    if(!atlas || !error.empty()) {
        // The phase's slot stays null after a failure, so a later draw tries again. One flag for
        // the whole type keeps those attempts from filling the log.
        if(!m_atlasErrorLogged) {
            m_atlasErrorLogged = true;
            g_logger.error(stdext::format("Thing type %d of category %d cannot be drawn: %s", m_id, int(m_category), error));
        }
        return noTexture;
    }

    texture = stdext::make_shared_object<Texture>(atlas->image, true);
    PhaseAtlases& atlases = phaseAtlases();
    // The three lists share one frame index and belong to this texture. builtPhase refuses a phase
    // that lacks its rects or offsets, so they are stored together with it.
    atlases.frameRects[size_t(phase)] = std::move(atlas->frameRects);
    atlases.originRects[size_t(phase)] = std::move(atlas->originRects);
    atlases.offsets[size_t(phase)] = std::move(atlas->offsets);
    // The manager releases only types with this flag set; without it the new atlas would be passed
    // over by its cleanup.
    m_texturesBuilt = true;
    return texture;
}

namespace {

// The frame at index f of the phase's lists; false when the lists have no such frame.
bool frameAt(const TexturePtr& texture, const std::vector<Rect>& rects, const std::vector<Point>& offsets, int64_t f,
             Frame& frame)
{
    // Only rects is measured, so offsets must be of the same length. The index is signed because
    // negative pattern numbers can make it negative.
    if(f < 0 || uint64_t(f) >= rects.size())
        return false;
    frame.texture = &texture;
    frame.rect = rects[size_t(f)];
    frame.offset = offsets[size_t(f)];
    frame.index = f;
    return true;
}

// The frame of (layer, x, y, z) of the phase, its texture built; false when
// there is nothing to draw.
inline bool findFrame(ThingType& type, int layer, int x, int y, int z, int phase, Frame& frame)
{
    // buildPhase also records the use, so finding a frame postpones the release of its texture.
    ThingType::BuiltPhase built;
    return type.buildPhase(phase, built) &&
           frameAt(*built.texture, *built.rects, *built.offsets, type.frameIndex(layer, x, y, z), frame);
}

} // namespace

DrawQueueItemTexturedRect* ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                                           int animationPhase, Color& color, LightSink* lightView)
{
    Frame frame;
    // The queue is tested first, so no atlas is built when there is nowhere to draw.
    if(!currentDrawQueue || !findFrame(*this, layer, xPattern, yPattern, zPattern, animationPhase, frame))
        return nullptr;
    const Rect destination = frameDestination(*this, frame, dest, g_sprites.getSpriteSize());
    // This changes the caller's colour, and only once a frame was found. An opacity of 1 leaves
    // the caller's alpha as it was.
    applyOpacity(color);
    addLight(destination, lightView);
    return currentDrawQueue->emplace<DrawQueueItemTexturedRect>(destination, *frame.texture, frame.rect, color);
}

DrawQueueItemThingWithShader* ThingType::drawWithShader(const Point& dest, int xPattern, int yPattern, int zPattern,
                                                        int animationPhase, const std::string& shader,
                                                        LightSink* lightView)
{
    Frame frame;
    if(!currentDrawQueue || !findFrame(*this, 0, xPattern, yPattern, zPattern, animationPhase, frame))
        return nullptr;
    const Rect destination = frameDestination(*this, frame, dest, g_sprites.getSpriteSize());
    addLight(destination, lightView);
    // The type's opacity is not applied here. The item also receives the frame's offset and the
    // centre of its destination.
    return currentDrawQueue->emplace<DrawQueueItemThingWithShader>(destination, *frame.texture, frame.rect, Color::white,
                                                                   frame.offset, destination.center(), shader);
}

// The range is tested before getTexture, so a phase outside the animation does not count as a use
// of the type. The pointer refers to the slot in the type's list.
const TexturePtr* ThingType::phaseTexture(int phase)
{
    if(m_null || phase < 0 || phase >= m_animationPhases)
        return nullptr;
    const TexturePtr& texture = getTexture(phase);
    return texture ? &texture : nullptr;
}

// The slow path of buildPhase: the phase's texture made first.
[[gnu::noinline]] bool ThingType::buildUnbuiltPhase(int phase, BuiltPhase& built)
{
    // The order matters: phaseTexture fills the lists that builtPhase then reads. If the atlas
    // cannot be made, built is left untouched.
    return phaseTexture(phase) && builtPhase(phase, built);
}

OptionalDrawOutfitParams ThingType::drawOutfit(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                                          int animationPhase, Color& color, LightSink* lightView)
{
    BuiltPhase built;
    OutfitFrame frame;
    // There is no test for a draw queue, because the result goes back to the caller and nothing is
    // queued. A missing phase or frame ends here, before the colour or the light view is touched.
    if(!buildPhase(animationPhase, built) ||
       !outfitFrame(built, outfitFrameIndex(*this, layer, xPattern, yPattern, zPattern),
                    frameOrigin(dest, g_sprites.getSpriteSize()), frame))
        return std::nullopt;
    applyOpacity(color);
    addLight(frame.dest, lightView);
    return DrawOutfitParams{frame.dest, *built.texture, frame.src, frame.offset, color};
}

void ThingType::addLightAt(const Rect& destination, LightSink& lightView)
{
    const Light light = getLight();
    // Integer halves: edges 10 and 41 give 25.
    const Point centre((destination.left() + destination.right()) / 2, (destination.top() + destination.bottom()) / 2);
    lightView.addLightSource(centre, light.color, light.intensity, false);
}

void ThingType::drawInWidget(const Rect& dest, int xPattern, int yPattern, int zPattern, int animationPhase, Color& color)
{
    Frame frame;
    if(!currentDrawQueue || !findFrame(*this, 0, xPattern, yPattern, zPattern, animationPhase, frame))
        return;
    Point offset;
    // The offset is required by widgetDestination but has no use here; the shader variant passes
    // it on.
    const Rect destination = widgetDestination(*this, frame, dest, g_sprites.getSpriteSize(), offset);
    applyOpacity(color);
    currentDrawQueue->addTexturedRect(destination, *frame.texture, frame.rect, color);
}

void ThingType::drawInWidgetWithShader(const Rect& dest, int xPattern, int yPattern, int zPattern, int animationPhase,
                                       const std::string& shader)
{
    Frame frame;
    if(!currentDrawQueue || !findFrame(*this, 0, xPattern, yPattern, zPattern, animationPhase, frame))
        return;
    Point offset;
    const Rect destination = widgetDestination(*this, frame, dest, g_sprites.getSpriteSize(), offset);
    // The item gets the offset the fit used, which differs from the frame's own when a large type
    // is shown at one sprite's scale.
    currentDrawQueue->items.push_back(std::make_unique<DrawQueueItemThingWithShader>(
        destination, *frame.texture, frame.rect, Color::white, offset, destination.center(), shader));
}

int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    Frame frame;
    // Negative arguments are refused one by one because they could combine into a valid index:
    // with 4 x patterns and single y and z patterns, layer 1 and x -1 give 3, a frame of layer 0.
    if(layer < 0 || xPattern < 0 || yPattern < 0 || zPattern < 0 || !findFrame(*this, layer, xPattern, yPattern, zPattern, animationPhase, frame))
        return 0;
    // findFrame has built the phase and checked both indices, so the lists can be read directly.
    // Asking for a size can therefore build an atlas.
    const Rect& origin = phaseFrameOriginRects()[size_t(animationPhase)][size_t(frame.index)];
    // A negative offset adds to the extent: a 40x32 origin rectangle with offset (-4, 0) gives
    // max(44, 32) = 44.
    return std::max(origin.width() - frame.offset.x, origin.height() - frame.offset.y);
}
