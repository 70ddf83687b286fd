#pragma once

#include <string>
#include <string_view>

// The compact application name assigned to APP_NAME in the start-up script's
// text (APP_NAME, some text without a double quote, then the quoted name), or
// "quillonqx" when there is none or it is not shorter than 30 characters.
std::string findCompactName(std::string_view script);
