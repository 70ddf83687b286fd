#pragma once

#include "declarations.h"

#include <framework/markup/declarations.h>

#include <string>

// The places where styles and widget creation run Lua code.

// The directory of the running Lua chunk.
std::string currentScriptDirectory();
// Where the script that creates a widget stands ("file:line"), skipping library frames.
std::string widgetCreationSource();
// Calls the `create` function of the global class table; none when it gives nothing.
UIWidgetPtr createScriptWidget(const std::string& className);
// Replaces every "!key: expression" child of the node by "key: value of the expression".
void evaluateStyleExpressions(const VKMLNodePtr& styleNode);
// Stores the "@name" handlers (the first time only) and the "&name" values as the widget's fields.
void applyStyleScriptFields(UIWidget& widget, const VKMLNodePtr& styleNode, bool firstTime);
// Raises the widget's "onStyleApply" field with the style's name and node.
void callStyleApplyField(UIWidget& widget, const VKMLNodePtr& styleNode);
