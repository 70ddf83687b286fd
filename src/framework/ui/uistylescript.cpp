#include "uistylescript.h"
#include "uiwidget.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/string.h>

#include <memory>

namespace {

// Runs a loaded chunk, raising its error as an exception.
void runChunk(int numRets)
{
    auto error = std::make_shared<std::string>();
    luaInterface.protectedCall(0, numRets, error);
    if(!error->empty())
        throw LuaException(*error, 0);
}

void evaluateExpression(const std::string& expression, const std::string& chunkName)
{
    luaInterface.loadBuffer("__exp = (" + expression + ")", chunkName);
    runChunk(0);
    luaInterface.getGlobal("__exp");
    luaInterface.pushNil();
    luaInterface.setGlobal("__exp");
}

void loadFunction(const std::string& code, const std::string& origin)
{
    if(stdext::starts_with(code, "function"))
        luaInterface.loadBuffer("return " + code, origin);
    else
        luaInterface.loadBuffer("return function(self) " + code + "\nend", origin);
    runChunk(1);
}

std::string styleOrigin(const VKMLNodePtr& node)
{
    return "@" + node->source() + ": [" + node->tag() + "]";
}

} // namespace

std::string currentScriptDirectory()
{
    std::string source = luaInterface.getCurrentSource();
    if(!source.empty() && source[0] == '@')
        source.erase(0, 1);
    const size_t slash = source.rfind('/');
    return slash == std::string::npos ? std::string() : source.substr(0, slash);
}

std::string widgetCreationSource()
{
    return "";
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
        evaluateExpression("tostring(" + node->value<std::string>() + ")", styleOrigin(node));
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
            if(!firstTime)
                continue;
            loadFunction(node->value<std::string>(), styleOrigin(node));
            widget.setField(tag.substr(1));
        } else if(tag[0] == '&') {
            evaluateExpression(node->value<std::string>(), styleOrigin(node));
            widget.setField(tag.substr(1));
        }
    }
}

void callStyleApplyField(UIWidget& widget, const VKMLNodePtr& styleNode)
{
    const int rets = widget.callLuaField("onStyleApply", styleNode->tag());
    luaInterface.pop(rets);
}
