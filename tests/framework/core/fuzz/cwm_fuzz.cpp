// CWM pack indexes from outside: a read ends in the blobs or an error, and
// never holds a blob larger than the pack.
#include "../cwmpack.h"
#include "support/fuzz_stream.h"

#include <framework/core/cwm.h>
#include <framework/core/logger.h>
#include <framework/stdext/exception.h>

#include <cstdlib>
#include <stdexcept>

namespace {

template<class Read>
void readChecked(const std::string& input, Read read)
{
    try {
        // Bytes that look like gzip are inflated here, and may fail to.
        auto stream = vkfuzz::inputStream("/pack.cwm", input);
        for(const auto& [key, blob] : read(stream)) {
            if(blob.size() > input.size())
                std::abort();
        }
    } catch(const stdext::exception&) {
    } catch(const std::invalid_argument&) {
    } catch(const std::out_of_range&) {
    }
}

} // namespace

// Inputs up to 1 MiB reach indexes of many entries over large blobs; the
// entries' names and map nodes cost up to about 20 times their bytes.
VK_FUZZ_OPTIONS(.perInflatedByte = 32, .maxLen = 1 << 20);

VK_FUZZ_TARGET(data, size)
{
    // The truncation warnings of damaged packs would flood the output.
    static const bool quiet = (vkfuzz::quietLog(), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    readChecked(input, CWM::readIndexByName);
    readChecked(input, CWM::readIndexById);
    return 0;
}

VK_FUZZ_SEEDS
{
    return {
        cwmpack::write({}, ""),
        cwmpack::write({{0, 3, "1"}, {3, 2, "2"}, {1, 2, "1"}, {5, 0, "30"}}, "abcde"),
        cwmpack::write({{0, 1, "a"}, {1, 0xFFFFFFF0u, "huge"}, {0xFFFFFFF0u, 1, "far"}}, "xy"),
        cwmpack::write({{0, 2, "x12"}}, "zz"),
        vkfuzz::gzipLooking(""),
    };
}
