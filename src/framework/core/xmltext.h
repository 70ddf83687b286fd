#pragma once

#include <string>

#include <tinyxml.h>

// Parses text from outside into the document. TinyXML steps over the
// trailing bytes of a character by its lead byte, past the end of the text
// too when damaged input ends in a lead byte: it reads a copy that ends in
// NUL bytes enough to stop any such step.
inline void parseXmlText(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING)
{
    const std::string padded = text + std::string(8, '\0');
    document.Parse(padded.c_str(), nullptr, encoding);
}
