#pragma once

#include "declarations.h"

#include <string>

// Writes nodes in the markup text form. A negative depth writes only the
// children (the form of a whole document).
class VKMLEmitter
{
public:
    static std::string emitNode(const VKMLNode& node, int depth);
    // The same; endsDocument tells that nothing but the document's final line
    // feed follows, which a kept-trailing-lines block cannot be followed by.
    static std::string emitNode(const VKMLNode& node, int depth, bool endsDocument);
};
