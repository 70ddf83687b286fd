#pragma once

#include <string>

namespace DataEncryption {

// The "--encrypt" tool: puts "init.lua" and every file under "data", "modules",
// "mods" and "layouts" of the current directory into the ENC3 form, in place,
// logging to "encryption.log". A non-empty argument's Adler-32 is the checksum
// mask of every file written; Lua scripts other than "init.lua" are stored as
// bytecode unless the argument contains "android".
void encryptDataFiles(const std::string& argument);

// LuaJIT bytecode of a script under the chunk name "@/" + source (backslashes
// turned into "/"); empty when it does not compile.
std::string compileToBytecode(const std::string& buffer, const std::string& source);

} // namespace DataEncryption
