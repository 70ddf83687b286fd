/*
 * Recognises sound files by their first bytes rather than their names, and maps channel and bit
 * counts to an OpenAL format. open probes the stream, then hands it to an OggSoundFile, whose
 * openVorbis fills the fields that sampleFormat reads.
 */
#include "soundfile.h"
#include "oggsoundfile.h"

#include <cstring>

#include <framework/core/resourcemanager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

SoundFilePtr SoundFile::open(const std::string& fileName)
{
    FileStreamPtr file = g_resources.openFile(fileName);
    if(!file)
        stdext::throw_exception(stdext::format("unable to open %s", fileName));

    char magic[4] = {};
    const bool isOgg = file->read(magic, sizeof(magic), 1) == 1 && std::memcmp(magic, "OggS", 4) == 0;
    // The probe moved the stream past the signature, which the decoder has to read itself.
    file->seek(0);
    if(!isOgg)
        stdext::throw_exception(stdext::format("unknown sound file format %s", fileName));

    auto oggFile = stdext::make_shared_object<OggSoundFile>(file);
    if(oggFile->openVorbis())
        return oggFile;
    return nullptr;
}

int SoundFile::read(void*, int)
{
    return 0;
}

ALenum SoundFile::sampleFormat() const
{
    if(m_channelCount == 1) {
        if(m_bitsPerSample == 16)
            return AL_FORMAT_MONO16;
        if(m_bitsPerSample == 8)
            return AL_FORMAT_MONO8;
    } else if(m_channelCount == 2) {
        if(m_bitsPerSample == 16)
            return AL_FORMAT_STEREO16;
        if(m_bitsPerSample == 8)
            return AL_FORMAT_STEREO8;
    }
    // Reached with six channels or 24-bit samples, for example; SoundBuffer::fill refuses such a
    // file.
    return AL_UNDETERMINED;
}

std::string SoundFile::fileName() const
{
    return m_file ? m_file->name() : std::string();
}
