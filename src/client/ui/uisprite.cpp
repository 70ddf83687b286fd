/*
 * Shows a sprite as a texture built once, when its id is set, and reused on each draw. The style
 * goes through the same setter as code does, so a sprite-id applied before the sprite file is
 * loaded has no effect. Drawing runs from background and image through the tinted sprite to
 * border, icon and text.
 */
#include "uisprite.h"

#include <client/things/spritemanager.h>

#include <framework/graphics/drawqueue.h>

void UISprite::setSpriteId(uint32_t id)
{
    if(!g_sprites.isLoaded())
        return;
    m_spriteId = id;
    // Id 0 means no sprite and drops the texture without asking the sprite file.
    if(id == 0) {
        m_spriteTexture = nullptr;
        return;
    }
    const ImagePtr image = g_sprites.getSpriteImage(int(id));
    m_spriteTexture = image ? TexturePtr(new Texture(image)) : nullptr;
}

void UISprite::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane || !currentDrawQueue)
        return;
    if(m_backgroundColor.a > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);
    if(m_spriteVisible && m_spriteTexture) {
        const Rect source(0, 0, m_spriteTexture->getWidth(), m_spriteTexture->getHeight());
        currentDrawQueue->addTexturedRect(getPaddingRect(), m_spriteTexture, source, m_spriteColor);
    }
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UISprite::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        const std::string& tag = node->tag();
        if(tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if(tag == "sprite-visible")
            m_spriteVisible = node->value<bool>();
        else if(tag == "sprite-color")
            m_spriteColor = node->value<Color>();
    }
}
