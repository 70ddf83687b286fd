#pragma once

#include "animator.h"
#include "attributemap.h"
#include "drawoutfitparams.h"
#include "light.h"
#include "marketdata.h"
#include "phaselist.h"
#include "thingtypesprites.h"

#include <framework/core/clock.h>
#include <framework/graphics/texture.h>
#include <framework/lua/luaobject.h>
#include <framework/markup/declarations.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileStream;
class ThingTypeReader;
class DrawQueueItemTexturedRect;
class DrawQueueItemThingWithShader;
class LightSink;

// The order of the four tables of the thing-type file.
enum ThingCategory : uint8_t {
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingCategoryInvalid = 4,
    LastThingCategory = ThingCategoryInvalid
};

// Attribute ids: the slot index in a type's attribute table, after remapping.
enum ThingAttr : uint8_t {
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrIgnoreLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    ThingAttrDirectionOffsets = 38,
    ThingAttrNotPreWalkable = 101,
    ThingAttrFlag252 = 252,
    ThingAttrFlag253 = 253,
    ThingAttrChargeable = 254,
    ThingLastAttr = 255
};

enum FrameGroupType : uint8_t {
    FrameGroupIdle = 0,
    FrameGroupMoving = 1
};

class ThingType;
using ThingTypePtr = stdext::shared_object_ptr<ThingType>;

// The appearance and static properties of one thing id of one category, read
// from one entry of the thing-type file and shared read-only afterwards.
class ThingType : public LuaObject
{
public:
    ThingType() = default;

    // Reads one entry of the thing-type file. Throws stdext::exception on
    // corrupt data; the stream's read errors propagate.
    void unserialize(uint16_t clientId, ThingCategory category, FileStream& stream);
    // Applies the overrides among the children of the node.
    void unserializeVkml(const VKMLNodePtr& node);

    // true removes ThingAttrNotPathable, false sets it.
    void setPathable(bool pathable);
    bool hasAttribute(uint8_t attr) const { return m_attribs.has(attr); }
    const AttributeMap& getAttributes() const { return m_attribs; }

    bool isNull() const { return m_null; }
    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }

    Size getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    Point getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    int getAnimationPhases() const { return m_animationPhases; }
    const AnimatorPtr& getAnimator() const { return m_animator; }
    const AnimatorPtr& getIdleAnimator() const { return m_idleAnimator; }
    // Indexed by direction: north 0, east 1, south 2, west 3.
    const std::array<Point, 4>& getDirectionOffsets() const { return rare().directionOffsets; }
    int getElevation() const { return m_elevation; }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return rare().customImage; }
    std::vector<uint32_t> getSprites() const { return m_spritesIndex.toVector(); }
    const SpriteIdList& spriteIds() const { return m_spritesIndex; }

    uint16_t getGroundSpeed() const { return m_attribs.get<uint16_t>(ThingAttrGround, 0); }
    uint16_t getMaxTextLength() const;
    Light getLight() const { return m_attribs.get<Light>(ThingAttrLight, Light()); }
    uint16_t getMinimapColor() const { return m_attribs.get<uint16_t>(ThingAttrMinimapColor, 0); }
    uint16_t getLensHelp() const { return m_attribs.get<uint16_t>(ThingAttrLensHelp, 0); }
    uint16_t getClothSlot() const { return m_attribs.get<uint16_t>(ThingAttrCloth, 0); }
    MarketData getMarketData() const { return m_attribs.get<MarketData>(ThingAttrMarket, MarketData()); }

    bool isGround() const { return hasAttribute(ThingAttrGround); }
    bool isGroundBorder() const { return hasAttribute(ThingAttrGroundBorder); }
    bool isOnBottom() const { return hasAttribute(ThingAttrOnBottom); }
    bool isOnTop() const { return hasAttribute(ThingAttrOnTop); }
    bool isContainer() const { return hasAttribute(ThingAttrContainer); }
    bool isStackable() const { return hasAttribute(ThingAttrStackable); }
    bool isForceUse() const { return hasAttribute(ThingAttrForceUse); }
    bool isMultiUse() const { return hasAttribute(ThingAttrMultiUse); }
    bool isWritable() const { return hasAttribute(ThingAttrWritable); }
    bool isChargeable() const { return hasAttribute(ThingAttrChargeable); }
    bool isWritableOnce() const { return hasAttribute(ThingAttrWritableOnce); }
    bool isFluidContainer() const { return hasAttribute(ThingAttrFluidContainer); }
    bool isSplash() const { return hasAttribute(ThingAttrSplash); }
    bool isNotWalkable() const { return hasAttribute(ThingAttrNotWalkable); }
    bool isNotMoveable() const { return hasAttribute(ThingAttrNotMoveable); }
    bool blockProjectile() const { return hasAttribute(ThingAttrBlockProjectile); }
    bool isNotPathable() const { return hasAttribute(ThingAttrNotPathable); }
    bool isPickupable() const { return hasAttribute(ThingAttrPickupable); }
    bool isHangable() const { return hasAttribute(ThingAttrHangable); }
    bool isHookSouth() const { return hasAttribute(ThingAttrHookSouth); }
    bool isHookEast() const { return hasAttribute(ThingAttrHookEast); }
    bool isRotateable() const { return hasAttribute(ThingAttrRotateable); }
    bool hasLight() const { return hasAttribute(ThingAttrLight); }
    bool isDontHide() const { return hasAttribute(ThingAttrDontHide); }
    bool isTranslucent() const { return hasAttribute(ThingAttrTranslucent); }
    bool hasDisplacement() const { return hasAttribute(ThingAttrDisplacement); }
    bool hasElevation() const { return hasAttribute(ThingAttrElevation); }
    bool isLyingCorpse() const { return hasAttribute(ThingAttrLyingCorpse); }
    bool isAnimateAlways() const { return hasAttribute(ThingAttrAnimateAlways); }
    bool hasMiniMapColor() const { return hasAttribute(ThingAttrMinimapColor); }
    bool hasLensHelp() const { return hasAttribute(ThingAttrLensHelp); }
    bool isFullGround() const { return hasAttribute(ThingAttrFullGround); }
    bool isIgnoreLook() const { return hasAttribute(ThingAttrIgnoreLook); }
    bool isCloth() const { return hasAttribute(ThingAttrCloth); }
    bool isMarketable() const { return hasAttribute(ThingAttrMarket); }
    bool isUsable() const { return hasAttribute(ThingAttrUsable); }
    bool isWrapable() const { return hasAttribute(ThingAttrWrapable); }
    bool isUnwrapable() const { return hasAttribute(ThingAttrUnwrapable); }
    bool isTopEffect() const { return hasAttribute(ThingAttrTopEffect); }

    // Phase textures: the lists are sized to the animation phase count;
    // drawing builds and drops their contents. They take memory from their
    // first use to the next release, so that a type never drawn holds none.
    PhaseList<TexturePtr>& phaseTextures() { return phaseAtlases().textures; }
    PhaseList<std::vector<Rect>>& phaseFrameRects() { return phaseAtlases().frameRects; }
    PhaseList<std::vector<Rect>>& phaseFrameOriginRects() { return phaseAtlases().originRects; }
    PhaseList<std::vector<Point>>& phaseFrameOffsets() { return phaseAtlases().offsets; }
    // Empties the phase lists (sized to the phase count again) and clears texturesBuilt.
    void releaseTextures();
    bool texturesBuilt() const { return m_texturesBuilt; }
    void setTexturesBuilt(bool built) { m_texturesBuilt = built; }
    int64_t getLastUse() const { return m_lastUse; }
    void setLastUse(int64_t seconds) { m_lastUse = seconds; }

    // Drawing onto the current draw queue (processing thread). Nothing is
    // drawn for a null type, a phase outside the animation, a phase without
    // a texture or a frame outside the phase. draw and drawInWidget write the
    // type's opacity into the colour.
    // The atlas of the phase, built on first use; null when the type has none.
    const TexturePtr& getTexture(int phase);
    // A built phase's texture and frame lists, for reading.
    struct BuiltPhase
    {
        const TexturePtr* texture;
        const std::vector<Rect>* rects;
        const std::vector<Point>* offsets;
    };
    // The phase when its texture is built already, its use noted; false otherwise.
    bool builtPhase(int phase, BuiltPhase& built)
    {
        const PhaseAtlases* atlases = m_phaseAtlases.get();
        if(m_null || phase < 0 || phase >= m_animationPhases || !atlases ||
           atlases->textures.size() != size_t(m_animationPhases))
            return false;
        const size_t p = size_t(phase);
        const TexturePtr* texture = atlases->textures.find(p);
        const std::vector<Rect>* rects = atlases->frameRects.find(p);
        const std::vector<Point>* offsets = atlases->offsets.find(p);
        if(!texture || !*texture || !rects || !offsets)
            return false;
        m_lastUse = static_cast<int64_t>(g_clock.seconds());
        built = {texture, rects, offsets};
        return true;
    }
    // With a light view, a type with a light adds it at the drawn rectangle's centre.
    DrawQueueItemTexturedRect* draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                                    Color& color, LightSink* lightView = nullptr);
    // Layer 0 in opaque white through the named program.
    DrawQueueItemThingWithShader* drawWithShader(const Point& dest, int xPattern, int yPattern, int zPattern, int animationPhase,
                                                 const std::string& shader, LightSink* lightView = nullptr);
    // Layer 0's frame with the given layer's frame placed relative to it; queues nothing.
    OptionalDrawOutfitParams drawOutfit(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                                        Color& color, LightSink* lightView = nullptr);
    // The phase's texture, built; null when there is nothing to draw.
    const TexturePtr* phaseTexture(int animationPhase);
    // builtPhase, the phase built first when it is not yet; false when there is nothing to draw.
    bool buildPhase(int phase, BuiltPhase& built)
    {
        return builtPhase(phase, built) || buildUnbuiltPhase(phase, built);
    }
    // The index of (layer, x, y, z) in a phase's frame lists; script numbers reach here: it is taken in 64 bits.
    int64_t frameIndex(int layer, int x, int y, int z) const
    {
        return ((int64_t(layer) * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x;
    }
    // Where the frames drawn at dest start, before their own offsets: the displacement is scaled to the sprite size S.
    Point frameOrigin(const Point& dest, int S) const
    {
        return Point(dest.x - m_displacement.x * S / 32 - (getWidth() - 1) * S,
                     dest.y - m_displacement.y * S / 32 - (getHeight() - 1) * S);
    }
    void applyOpacity(Color& color) const
    {
        if(m_opacity < 1.0f)
            color.a = m_opacity;
    }
    // With a light view, a type with a light adds it at the rectangle's centre.
    void addLight(const Rect& destination, LightSink* lightView)
    {
        if(lightView && hasLight())
            addLightAt(destination, *lightView);
    }
    // Layer 0 scaled into a widget's rectangle.
    void drawInWidget(const Rect& dest, int xPattern, int yPattern, int zPattern, int animationPhase, Color& color);
    void drawInWidgetWithShader(const Rect& dest, int xPattern, int yPattern, int zPattern, int animationPhase,
                                const std::string& shader);
    // The larger visible extent of the frame from its offset, in pixels; 0 for
    // a negative argument or a frame outside the type.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);

private:
    // buildPhase for a phase not built yet.
    bool buildUnbuiltPhase(int phase, BuiltPhase& built);
    void addLightAt(const Rect& destination, LightSink& lightView);
    void readAttributes(ThingTypeReader& reader);
    void readFrameGroups(ThingTypeReader& reader);
    void mergeFrameGroups(const std::vector<Size>& groupSizes, const std::vector<uint64_t>& groupSpriteCounts);

    // Read from every entry. The counts are the file's bytes (the phase
    // count a sum of them), kept narrow: a file holds tens of thousands of types.
    AttributeMap m_attribs;
    SpriteIdList m_spritesIndex;
    AnimatorPtr m_animator;
    AnimatorPtr m_idleAnimator;
    Size m_size{-1, -1};
    Point m_displacement;
    float m_opacity = 1.0f;
    uint16_t m_id = 0;
    uint16_t m_animationPhases = 0;
    uint16_t m_elevation = 0;
    uint8_t m_realSize = 0;
    uint8_t m_layers = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    ThingCategory m_category = ThingCategoryInvalid;
    bool m_null = true;
    bool m_texturesBuilt = false;
    bool m_atlasErrorLogged = false;

    // What few types have.
    struct Rare
    {
        std::array<Point, 4> directionOffsets{};
        std::string customImage;
    };
    const Rare& rare() const;
    Rare& rareForWriting();
    std::unique_ptr<Rare> m_rare;

    // The phase lists of a drawn type.
    struct PhaseAtlases
    {
        explicit PhaseAtlases(size_t phases)
        {
            textures.reset(phases);
            frameRects.reset(phases);
            originRects.reset(phases);
            offsets.reset(phases);
        }
        PhaseList<TexturePtr> textures;
        PhaseList<std::vector<Rect>> frameRects;
        PhaseList<std::vector<Rect>> originRects;
        PhaseList<std::vector<Point>> offsets;
    };
    PhaseAtlases& phaseAtlases()
    {
        if(!m_phaseAtlases)
            makePhaseAtlases();
        return *m_phaseAtlases;
    }
    void makePhaseAtlases();

    std::unique_ptr<PhaseAtlases> m_phaseAtlases;
    int64_t m_lastUse = 0;
};
