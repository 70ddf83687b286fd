#pragma once

#include "declarations.h"

#include <framework/stdext/exception.h>

#include <string>

// A markup error: where it happened (the node's or document's source) and why.
class VKMLException : public stdext::exception
{
public:
    VKMLException(const VKMLNode* node, const std::string& error);
    // A parse error; the line (when not negative) shows only together with a source.
    VKMLException(const VKMLDocument* doc, const std::string& error, int line);

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
