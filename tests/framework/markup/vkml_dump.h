#pragma once

#include <framework/markup/vkmlnode.h>

#include <string>

// Compact form of a tree for comparisons: tag, "!" when unique, "=" and the
// raw value when it has one, children in braces; siblings separated by ",".
inline std::string dumpChildren(const VKMLNodePtr& node)
{
    std::string out;
    for(const VKMLNodePtr& child : node->children()) {
        if(!out.empty())
            out += ',';
        out += child->tag();
        if(child->isUnique())
            out += '!';
        if(!child->rawValue().empty())
            out += "=" + child->rawValue();
        if(child->hasChildren())
            out += "{" + dumpChildren(child) + "}";
    }
    return out;
}

// Tags and text values of the whole tree: what survives emitting and reading
// back (the unique flag and the raw spelling of values may change on the way).
inline std::string textTree(const VKMLNodePtr& parent)
{
    std::string out;
    for(const VKMLNodePtr& child : parent->children()) {
        out += "<" + child->tag() + "|" + child->value<std::string>();
        if(child->hasChildren())
            out += textTree(child);
        out += ">";
    }
    return out;
}
