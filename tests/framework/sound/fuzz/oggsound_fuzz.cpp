// Ogg Vorbis files from outside as a sound file decodes them from memory,
// through its own read and seek callbacks over libvorbisfile: the pages, the
// three headers, the audio packets, lengths and positions. Opening ends in a
// sound file or a refusal; every read, before and after a reset, gives between
// 0 and the bytes asked for.
#include "support/fuzz_stream.h"

#include <framework/sound/oggsoundfile.h>
#include <framework/stdext/exception.h>

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what, long value)
{
    std::fprintf(stderr, "ogg sound file: %s (%ld)\n", what, value);
    std::abort();
}

// The decoded bytes read in one go, and how many are decoded at most.
constexpr int blockBytes = 4096;
constexpr int decodeLimit = 1 << 20;

// Decodes up to the limit.
void decodeAll(OggSoundFile& file)
{
    char block[blockBytes];
    int64_t total = 0;
    while(total < decodeLimit) {
        const int got = file.read(block, blockBytes);
        if(got < 0 || got > blockBytes)
            fault("a read outside the bytes asked for", got);
        total += got;
        if(got < blockBytes)
            break;
    }
}

// Appends the pages the stream has ready (all of them when flushing).
void takePages(ogg_stream_state& stream, std::string& out, bool flush)
{
    ogg_page page;
    while(flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
}

// A sine tone of the given frames, encoded with libvorbisenc.
std::string encodeTone(int channels, long rate, int frames)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if(vorbis_encode_init_vbr(&info, channels, rate, 0.1f) != 0)
        return {};
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "tone");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);

    std::string out;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    takePages(stream, out, true);

    for(int done = 0; done <= frames;) {
        const int count = std::min(1024, frames - done);
        if(count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for(int i = 0; i < count; ++i)
                for(int c = 0; c < channels; ++c)
                    buffer[c][i] = 0.5f * std::sin(float(done + i) * 0.1f * float(c + 1));
        }
        vorbis_analysis_wrote(&dsp, count);
        done += count > 0 ? count : 1;
        while(vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while(vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                takePages(stream, out, false);
            }
        }
    }
    takePages(stream, out, true);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace

// A gzip-looking input is judged by the bytes it inflates to.
VK_FUZZ_OPTIONS(.perInflatedByte = 64);

VK_FUZZ_TARGET(data, size)
{
    static const bool quiet = (vkfuzz::quietLog(), true);
    (void)quiet;
    FileStreamPtr stream;
    try {
        stream = vkfuzz::inputStream("/fuzz.ogg", std::string(reinterpret_cast<const char*>(data), size));
    } catch(const stdext::exception&) {
        return 0; // a damaged gzip stream
    }
    const auto file = stdext::make_shared_object<OggSoundFile>(stream);
    if(!file->openVorbis())
        return 0;
    if(file->channelCount() < 1 || file->rate() < 1)
        fault("opened without channels or rate", file->channelCount());
    decodeAll(*file);
    file->reset();
    decodeAll(*file);
    return 0;
}

VK_FUZZ_SEEDS
{
    const std::string mono = encodeTone(1, 22050, 600);
    const std::string stereo = encodeTone(2, 44100, 5000);
    return {
        mono,
        stereo,
        mono.substr(0, mono.size() / 2),
        mono + stereo,
        std::string("OggS", 4),
        vkfuzz::gzipLooking("OggS"),
    };
}
