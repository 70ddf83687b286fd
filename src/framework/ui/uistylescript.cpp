/*
 * Runs the Lua parts of styles and widget creation, and passes values between style nodes, widget
 * fields and the Lua stack. The prefix of a child's tag selects the treatment: "!" is computed in
 * place, "@" becomes a handler and "&" a stored value. Expressions have to be evaluated before the
 * node's plain properties are read, because that step renames the tags.
 */
#include "uistylescript.h"
#include "uiwidget.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/string.h>

namespace {

std::string styleOrigin(const VKMLNodePtr& node)
{
    // Used as the chunk name, so Lua errors point to the style's place in its source.
    return "@" + node->source() + ": [" + node->tag() + "]";
}

} // namespace

std::string currentScriptDirectory()
{
    return luaInterface.getCurrentSourcePath();
}

std::string widgetCreationSource()
{
    // Frames of the script libraries are skipped to name the caller behind them.
    auto isLibraryFrame = [](const std::string& source) {
        for(const char* library : {"corelib", "gamelib", "game_bot/functions/ui", "[C]"})
            if(source.find(library) != std::string::npos)
                return true;
        return false;
    };
    if(!luaInterface.getLuaState())
        return std::string();
    std::string source = luaInterface.getSource(2);
    // Looks at levels 2 to 7 at most. A name of three characters or fewer ends the walk, and the
    // last usable frame is kept.
    for(int level = 3; level <= 7 && isLibraryFrame(source); ++level) {
        const std::string next = luaInterface.getSource(level);
        if(next.size() <= 3)
            break;
        source = next;
    }
    return source;
}

UIWidgetPtr createScriptWidget(const std::string& className)
{
    const int rets = luaInterface.callGlobalField(className, "create");
    if(rets <= 0)
        return nullptr;
    UIWidgetPtr widget;
    try {
        widget = luaInterface.castValue<UIWidgetPtr>(-1);
    } catch(...) {
        // A failed cast must not leave the results on the Lua stack, so they are popped on this
        // path too.
        luaInterface.pop(rets);
        throw;
    }
    luaInterface.pop(rets);
    return widget;
}

void evaluateStyleExpressions(const VKMLNodePtr& styleNode)
{
    for(const VKMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if(tag.empty() || tag[0] != '!')
            continue;
        // tostring lets numbers and booleans come back as text: "!width: 10 * 2" becomes "width:
        // 20". Without its "!" the child is not evaluated again.
        luaInterface.evaluateExpression("tostring(" + node->value<std::string>() + ")", styleOrigin(node));
        const std::string value = luaInterface.popString();
        node->setTag(tag.substr(1));
        node->setValue(value);
    }
}

void applyStyleScriptFields(UIWidget& widget, const VKMLNodePtr& styleNode, bool firstTime)
{
    for(const VKMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if(tag.empty())
            continue;
        if(tag[0] == '@') {
            // Handlers are installed once, so one that a script replaced later survives a restyle;
            // "&" values are computed anew each time.
            if(!firstTime)
                continue;
            luaInterface.loadFunction(node->value<std::string>(), styleOrigin(node));
            widget.setField(tag.substr(1));
        } else if(tag[0] == '&') {
            luaInterface.evaluateExpression(node->value<std::string>(), styleOrigin(node));
            widget.setField(tag.substr(1));
        }
    }
}

void callStyleApplyField(UIWidget& widget, const VKMLNodePtr& styleNode)
{
    luaInterface.pop(widget.callLuaField("onStyleApply", styleNode->tag(), styleNode));
}
