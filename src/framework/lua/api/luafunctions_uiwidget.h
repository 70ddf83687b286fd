#pragma once

// The UIWidget class table, registered part by part (one translation unit
// each, in this order) after the class itself.
void registerUIWidgetTreeLuaFunctions();
void registerUIWidgetStateLuaFunctions();
void registerUIWidgetQueryLuaFunctions();
void registerUIWidgetBoxLuaFunctions();
void registerUIWidgetBoxGetterLuaFunctions();
void registerUIWidgetImageLuaFunctions();
void registerUIWidgetTextLuaFunctions();
