#pragma once

#include <vorbis/vorbisfile.h>

#include "soundfile.h"

// Ogg Vorbis decoded by libvorbisfile straight from the file stream.
class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr file);
    ~OggSoundFile() override;

    OggSoundFile(const OggSoundFile&) = delete;
    OggSoundFile& operator=(const OggSoundFile&) = delete;

    // Parses the headers; false (logged) when the stream holds no Vorbis audio.
    bool openVorbis();

    int read(void* destination, int byteCount) override;
    void reset() override;

    // The decoder's access to a FileStream. They run inside the C library, so
    // no exception leaves them: a failed seek gives -1, a failed read 0 with errno set.
    static ov_callbacks streamCallbacks();

private:
    OggVorbis_File m_vorbisFile{};
};
