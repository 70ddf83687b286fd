// qlnm map caches from outside: reading ends at the end mark or in an error,
// and what it read leaves with the map's clean.
#include "client/support/qlnmwriter.h"
#include "client/things/itemworld.h"
#include "support/fuzz_stream.h"

#include <client/map/map.h>

#include <framework/core/filestream.h>
#include <framework/stdext/exception.h>

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    static const bool loaded = (itemworld::load(), true);
    (void)loaded;
    try {
        const auto stream = vkfuzz::inputStream("/fuzz.qlnm", std::string(reinterpret_cast<const char*>(data), size));
        g_map.readQlnm(stream);
    } catch(const stdext::exception&) {
    }
    g_map.clean();
    return 0;
}

VK_FUZZ_SEEDS
{
    using namespace itemworld;
    return {
        qlnm::file(0, {{100, 100, 7, {{Plain, 1}, {Stack, 20}}}, {101, 100, 7, {{0, 1}, {LastClientId + 1, 1}}},
                       {5, 5, 16, {{Plain, 1}}}}),
        qlnm::file(1, {{65534, 65534, 15, {{Fluid, 3}, {Book, 1}, {Animated, 0}}}}),
        qlnm::header(0) + qlnm::record({1, 1, 7, {{Plain, 1}}}),
    };
}
