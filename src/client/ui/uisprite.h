#pragma once

#include <framework/graphics/texture.h>
#include <framework/stdext/color.h>
#include <framework/ui/uiwidget.h>

#include <cstdint>

class UISprite;
using UISpritePtr = stdext::shared_object_ptr<UISprite>;

// One sprite of the sprite file, tinted and stretched over the padding rectangle.
class UISprite : public UIWidget
{
public:
    ~UISprite() override = default;

    static UISpritePtr create() { return stdext::make_shared_object<UISprite>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Ignored while no sprite file is loaded. An id the file does not hold
    // is kept, without a texture.
    void setSpriteId(uint32_t id);
    void clearSprite() { setSpriteId(0); }
    uint32_t getSpriteId() const { return m_spriteId; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_spriteTexture != nullptr; }
    const TexturePtr& getSpriteTexture() const { return m_spriteTexture; }

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;

private:
    TexturePtr m_spriteTexture;
    uint32_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};
