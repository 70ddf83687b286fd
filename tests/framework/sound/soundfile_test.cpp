/*
 * Checks the decoding side of the sound code, from opening a file by its signature to filling an
 * OpenAL buffer. Files are generated or written as raw bytes, opened through SoundFile::open and
 * then read, reset or handed to SoundBuffer. Failures come in two kinds that callers must tell
 * apart: a missing file or unknown signature throws, while an Ogg file that cannot be decoded is
 * logged and gives null.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <framework/core/resourcemanager.h>
#include <framework/sound/oggsoundfile.h>
#include <framework/sound/soundbuffer.h>
#include <framework/stdext/exception.h>

#include "soundtest.h"

using namespace soundtest;
using ::testing::HasSubstr;

namespace {

class SoundFileTest : public SoundTest
{
};

struct SizeCase
{
    int channels;
    int frames;
    // Size in bytes of the decoded 16 bit samples, not of the compressed file.
    int64_t size;
    ALenum format;
};

TEST_F(SoundFileTest, DecodedSizeAndFormatFollowChannelsAndFrames)
{
    // The size is frames * channels * 2 bytes: 50000 * 1 * 2 = 100000 and 25001 * 2 * 2 = 100004.
    for(const SizeCase& c : {SizeCase{1, 50000, 100000, AL_FORMAT_MONO16}, SizeCase{2, 25001, 100004, AL_FORMAT_STEREO16}}) {
        SCOPED_TRACE(c.channels);
        const std::string name = addTone("tone" + std::to_string(c.channels) + ".ogg", c.channels, c.frames);
        const SoundFilePtr file = SoundFile::open(name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), c.size);
        EXPECT_EQ(file->channelCount(), c.channels);
        EXPECT_EQ(file->rate(), RATE);
        EXPECT_EQ(file->bitsPerSample(), 16);
        EXPECT_EQ(file->sampleFormat(), c.format);
        EXPECT_EQ(file->fileName(), name);
    }
}

TEST_F(SoundFileTest, ReadsWholeSizeAndStartsOverAfterReset)
{
    const SoundFilePtr file = SoundFile::open(addTone("tone.ogg", 1, 3000));
    ASSERT_TRUE(file);
    // The buffer is 100 bytes too large, so the read has to stop at the end of the sound and
    // report only what it delivered. The spare bytes stay zero in both vectors, which lets them be
    // compared whole.
    std::vector<char> first(size_t(file->size()) + 100);
    EXPECT_EQ(file->read(first.data(), int(first.size())), file->size());
    char more[16];
    // Reading at the end gives 0 and is not an error.
    EXPECT_EQ(file->read(more, sizeof(more)), 0);

    file->reset();
    std::vector<char> again(first.size());
    EXPECT_EQ(file->read(again.data(), int(again.size())), file->size());
    EXPECT_EQ(first, again);
}

TEST_F(SoundFileTest, RefusesWhatIsNotOgg)
{
    // Three bytes are too few for the four byte signature \"OggS\", and the second file is long
    // enough but starts with another one. Both must give the same message.
    writeData("short.ogg", "Ogg");
    writeData("wave.ogg", "RIFF....WAVEfmt ");
    for(const char* name : {"/short.ogg", "/wave.ogg"})
        EXPECT_THAT([&] { SoundFile::open(name); },
                    ::testing::ThrowsMessage<stdext::exception>(std::string("unknown sound file format ") + name));
    EXPECT_THAT([] { SoundFile::open("/missing.ogg"); },
                ::testing::ThrowsMessage<stdext::exception>(HasSubstr("unable to open file")));
}

TEST_F(SoundFileTest, OggWithoutVorbisIsLoggedAndGivesNull)
{
    // The signature is right, so the file passes the first check and fails only in the decoder.
    writeData("empty.ogg", "OggS" + std::string(200, '\x01'));
    LogCapture log;
    EXPECT_FALSE(SoundFile::open("/empty.ogg"));
    EXPECT_TRUE(log.contains("ogg file not supported: /empty.ogg"));
}

TEST_F(SoundFileTest, BufferRefusesFilesWithoutFormatOrSamples)
{
    LogCapture log;
    // Three channels decode well, but no sample format is chosen for them, so the refusal comes
    // from the buffer and not from opening.
    const SoundFilePtr surround = SoundFile::open(addTone("three.ogg", 3, 1000));
    ASSERT_TRUE(surround);
    EXPECT_EQ(surround->sampleFormat(), AL_UNDETERMINED);
    EXPECT_FALSE(stdext::make_shared_object<SoundBuffer>()->fill(surround));
    EXPECT_TRUE(log.contains("unable to determine sample format for '/three.ogg'"));

    // A decoder that cannot tell the length: nothing is allocated or read.
    struct UnknownLength : SoundFile
    {
        UnknownLength() : SoundFile(nullptr)
        {
            m_channelCount = 1;
            m_bitsPerSample = 16;
            m_size = -2;
        }
        // Throwing here makes the test fail if fill tries to read despite the negative size.
        int read(void*, int) override { throw std::logic_error("read"); }
    };
    EXPECT_FALSE(stdext::make_shared_object<SoundBuffer>()->fill(stdext::make_shared_object<UnknownLength>()));
    EXPECT_TRUE(log.contains("unable to fill audio buffer data for ''"));

    const SoundFilePtr mono = SoundFile::open(addTone("mono.ogg", 1, 1000));
    EXPECT_TRUE(stdext::make_shared_object<SoundBuffer>()->fill(mono));
}

TEST_F(SoundFileTest, DecoderCallbacksReportStreamFailuresWithoutThrowing)
{
    auto stream = stdext::make_shared_object<FileStream>("ten", std::string(10, 'x'));
    const ov_callbacks callbacks = OggSoundFile::streamCallbacks();
    EXPECT_EQ(callbacks.seek_func(stream.get(), 4, SEEK_SET), 0);
    EXPECT_EQ(callbacks.tell_func(stream.get()), 4);
    // Moves from 4 to 6. The next seek goes 10 back from the end of the ten bytes, which is
    // position 0.
    EXPECT_EQ(callbacks.seek_func(stream.get(), 2, SEEK_CUR), 0);
    EXPECT_EQ(callbacks.seek_func(stream.get(), -10, SEEK_END), 0);
    EXPECT_EQ(callbacks.tell_func(stream.get()), 0);
    // One past the end, one before the start and an unknown origin each give -1, since an
    // exception must not pass through the C decoder.
    EXPECT_EQ(callbacks.seek_func(stream.get(), 1, SEEK_END), -1);
    EXPECT_EQ(callbacks.seek_func(stream.get(), -1, SEEK_SET), -1);
    EXPECT_EQ(callbacks.seek_func(stream.get(), 0, 7), -1);

    char bytes[4];
    EXPECT_EQ(callbacks.read_func(bytes, 1, 4, stream.get()), 4u);
    // Like fread, the result counts whole items: after 4 of the 10 bytes are read, the remaining 6
    // hold one item of 4 bytes.
    EXPECT_EQ(callbacks.read_func(bytes, 4, 2, stream.get()), 1u);
}

} // namespace
