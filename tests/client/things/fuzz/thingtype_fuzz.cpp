// Thing-type entries from outside: reading must end in a type or an error,
// with every version band and the features 18, 59 and 71 reached.
#include "client/support/datwriter.h"
#include "support/fuzz_stream.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtype.h>

#include <framework/core/filestream.h>
#include <framework/stdext/exception.h>

namespace {

// Versions from each band of attribute numbering, with their boundaries.
constexpr int Versions[] = {700, 739, 740, 754, 755, 779, 780, 859, 860, 999, 1000, 1100};
constexpr int VersionCount = sizeof(Versions) / sizeof(Versions[0]);

} // namespace

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    if(size < 2)
        return 0;
    // byte 0: the version; byte 1: features 18, 59, 71 and the category
    g_session.clientVersion = Versions[data[0] % VersionCount];
    writableFeatures().set(18, data[1] & 1);
    writableFeatures().set(59, data[1] & 2);
    writableFeatures().set(71, data[1] & 4);
    const auto category = static_cast<ThingCategory>((data[1] >> 3) % 4);

    auto type = stdext::make_shared_object<ThingType>();
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        auto stream = vkfuzz::inputStream("fuzz.dat", std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
        type->unserialize(100, category, *stream);
    } catch(const stdext::exception&) {
        return 0;
    }
    // what was read holds together
    const uint32_t spriteCount = static_cast<uint32_t>(type->getSprites().size());
    if(type->phaseTextures().size() != static_cast<size_t>(type->getAnimationPhases()) || spriteCount > 16u * 1024 * 1024)
        __builtin_trap();
    if(const AnimatorPtr& animator = type->getAnimator()) {
        const int phase = animator->getPhase();
        if(phase < 0 || phase >= animator->getAnimationPhases())
            __builtin_trap();
    }
    return 0;
}

VK_FUZZ_SEEDS
{
    using namespace datwriter;
    vkfuzz::Seeds seeds;
    auto seed = [&](int versionIndex, int flags, const Entry& entry, bool creature) {
        const int version = Versions[versionIndex];
        const Layout layout = Layout::of(version, flags & 1, flags & 2, flags & 4);
        std::string bytes{static_cast<char>(versionIndex), static_cast<char>(flags | (creature ? 8 : 0))};
        seeds.push_back(bytes + entryBytes(entry, layout, creature));
    };
    const Entry item{{Attribute::u16(0, 100), Attribute::light(21, 3, 200), Attribute::displacement(24, 8, 8),
                      Attribute::market(33, 1, 2, 3, "name", 4, 5),
                      Attribute::directionOffsets(38, {{{1, 1}, {2, 2}, {3, 3}, {4, 4}}})},
                     {FrameGroup{.width = 2, .height = 2, .patternX = 2, .phases = 3}}};
    const Entry creature{{Attribute::flag(27)},
                         {FrameGroup{.type = 0, .phases = 2}, FrameGroup{.type = 1, .width = 2, .height = 2, .phases = 3}}};
    for(int v = 0; v < VersionCount; ++v)
        seed(v, v % 8, item, false);
    for(int flags = 0; flags < 8; ++flags)
        seed(11, flags, creature, true);
    seeds.push_back(vkfuzz::gzipLooking(std::string(2, '\0')));
    return seeds;
}
