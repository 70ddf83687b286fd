/*
 * Adds text, font, shadow, cursor and text shader functions to the UIWidget script class, which
 * has to be registered first. All but one of the entries call UIWidget members directly.
 */
#include "luafunctions_uiwidget.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uiwidget.h>

// The text, the use count and the remaining drawing properties.
void registerUIWidgetTextLuaFunctions()
{
    // getUseCount is the odd one: its wrapper is built for LuaObject, so the object it expects is
    // a LuaObject and not specifically a widget. That is why it goes in as a plain function with a
    // ready-made wrapper instead of through method, which the UIWidget members use.
    luabinder::Class<UIWidget>()
        .method("resizeToText", &UIWidget::resizeToText)
        .method("clearText", &UIWidget::clearText)
        .method("setText", &UIWidget::setText)
        .method("setColoredText", &UIWidget::setColoredText)
        .method("setTextAlign", &UIWidget::setTextAlign)
        .method("setTextOffset", &UIWidget::setTextOffset)
        .method("setTextWrap", &UIWidget::setTextWrap)
        .method("setTextAutoResize", &UIWidget::setTextAutoResize)
        .method("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize)
        .method("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize)
        .method("setFont", &UIWidget::setFont)
        .method("getText", &UIWidget::getText)
        .method("getDrawText", &UIWidget::getDrawText)
        .method("getTextAlign", &UIWidget::getTextAlign)
        .method("getTextOffset", &UIWidget::getTextOffset)
        .method("getTextWrap", &UIWidget::getTextWrap)
        .method("getFont", &UIWidget::getFont)
        .method("getTextSize", &UIWidget::getTextSize)
        // Any object of the program, as the LuaObject entry.
        .function("getUseCount", luabinder::make_mem_func<LuaObject>(&LuaObject::getUseCount))
        .method("setShadow", &UIWidget::setShadow)
        .method("setCursor", &UIWidget::setCursor)
        .method("setChangeCursorImage", &UIWidget::setChangeCursorImage)
        .method("setTextShader", &UIWidget::setTextShader);
}
