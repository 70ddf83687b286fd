#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// Readable name of a type as the run-time type information spells it ("int", "UIWidget").
std::string demangle_name(const char* mangled);

template<class T>
std::string demangle_type() { return demangle_name(typeid(T).name()); }

} // namespace stdext
