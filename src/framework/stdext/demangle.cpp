/*
 * Turns a mangled type name into readable text through the C++ ABI demangler, keeping the input
 * when that fails and cutting results to 1023 bytes.
 */
#include "demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace stdext {

std::string demangle_name(const char* mangled)
{
    constexpr size_t maxLength = 1023;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && readable) ? readable.get() : mangled;
    if(name.size() > maxLength)
        name.resize(maxLength);
    return name;
}

} // namespace stdext
