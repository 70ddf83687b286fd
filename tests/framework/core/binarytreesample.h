#pragma once

#include <framework/core/binarytree.h>

// A root of type 0 with data that needs escaping around one child node.
inline void writeSampleTree(OutputBinaryTree& out)
{
    out.startNode(0);
    out.addU8(0xFE);
    out.addU16(0xFDFF);
    out.addU32(0xFFFEFD01);
    out.addString("\xFF\xFE" "ab");
    out.startNode(0xFD);
    out.addPos(0x01FE, 300, 7);
    out.endNode();
    out.addU8(9);
    out.endNode();
}
