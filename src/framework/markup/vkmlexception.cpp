/*
 * Builds the full message once in the constructor, so what() just returns stored text; a null or
 * unnamed source is left out, giving for example "VKML error: reason".
 */
#include "vkmlexception.h"
#include "vkmldocument.h"

VKMLException::VKMLException(const VKMLNode* node, const std::string& error)
{
    m_message = "VKML error";
    if(node && !node->source().empty())
        m_message += " in '" + node->source() + "'";
    m_message += ": " + error;
}

VKMLException::VKMLException(const VKMLDocument* doc, const std::string& error, int line)
{
    m_message = "VKML error";
    if(doc && !doc->source().empty()) {
        m_message += " in '" + doc->source() + "'";
        if(line >= 0)
            m_message += " at line " + std::to_string(line);
    }
    m_message += ": " + error;
}
