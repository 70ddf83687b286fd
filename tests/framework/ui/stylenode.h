#pragma once

#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlnode.h>

#include <string>

// The first node of a VKML text read from "/styles/test.vkui".
inline VKMLNodePtr styleNode(const std::string& text)
{
    const VKMLDocumentPtr doc = VKMLDocument::parse(text, "/styles/test.vkui");
    return doc->children().front();
}
