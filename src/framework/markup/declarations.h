#pragma once

#include <framework/stdext/shared_object.h>

#include <vector>

// Base of markup nodes: a plain reference-counted object.
using VKMLNodeBase = stdext::shared_object;

class VKMLNode;
class VKMLDocument;
class VKMLException;

using VKMLNodePtr = stdext::shared_object_ptr<VKMLNode>;
using VKMLDocumentPtr = stdext::shared_object_ptr<VKMLDocument>;
using VKMLNodeList = std::vector<VKMLNodePtr>;
