/*
 * Runs the sound manager against an OpenAL loopback device, so that output is mixed only when a
 * test asks for it. SetUp mounts a data folder, starts the background worker and installs an
 * opener whose device handle is also kept in m_device; render later pulls samples from that same
 * handle. Time moves through pollAfter, which advances the test clock before it polls the manager.
 * The log capture polls the global dispatcher before it reads its list, so that queued messages
 * arrive first.
 */
#include "soundtest.h"

#include <algorithm>
#include <cstdlib>

#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/sound/soundmanager.h>

namespace soundtest {

// The default device of these tests is OpenAL's silent one (read at OpenAL's first use).
[[maybe_unused]] const int silentDefaultDevice = setenv("ALSOFT_DRIVERS", "null", 0);

// The `s` suffix makes sox take the length as a count of samples instead of seconds. A failed
// assertion leaves only this function, so the caller goes on without a usable file.
void makeOgg(const std::filesystem::path& path, int channels, int frames, int frequency)
{
    std::filesystem::create_directories(path.parent_path());
    const std::string command = "sox -D -r " + std::to_string(RATE) + " -c " + std::to_string(channels) + " -n '" +
                                path.string() + "' synth " + std::to_string(frames) + "s sine " +
                                std::to_string(frequency) + " vol 0.5";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

LogCapture::LogCapture()
{
    // Events queued earlier run before the callback is in place.
    g_dispatcher.poll();
    g_logger.setOnLog([this](Fw::LogLevel, const std::string& message, int64_t) { m_messages.push_back(message); });
}

LogCapture::~LogCapture()
{
    // The callback holds `this`, so it has to go before the object does. The last poll runs while
    // m_messages still exists.
    g_logger.setOnLog(nullptr);
    g_dispatcher.poll();
}

std::vector<std::string> LogCapture::messages()
{
    g_dispatcher.poll();
    return m_messages;
}

bool LogCapture::contains(const std::string& text)
{
    const std::vector<std::string> all = messages();
    return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

void SoundTest::SetUp()
{
    PhysFsTest::SetUp();
    // The manager remembers its last poll: every test starts later than the one before.
    // Steps stay small: fades count time in single-precision seconds.
    static int64_t startMillis = 0;
    // Being static, the start time carries over between tests: 100000 ms for the first, 200000 ms
    // for the second.
    startMillis += 100000;
    m_clock.setMillis(startMillis);
    m_data = m_root.path() / "data";
    mount(m_data);
    g_asyncDispatcher.init();
    // The opener must be set before the manager starts. Its format, stereo shorts at RATE, has to
    // match the buffer that render fills.
    g_sounds.setAudioOutputOpener([this] {
        m_device = alcLoopbackOpenDeviceSOFT(nullptr);
        return SoundManager::AudioOutput{m_device, {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                                    ALC_SHORT_SOFT, ALC_FREQUENCY, RATE}};
    });
    g_sounds.init();
    g_sounds.enableAudio();
    ASSERT_TRUE(g_sounds.isAudioEnabled());
}

void SoundTest::TearDown()
{
    g_sounds.terminate();
    // The opener captures this fixture, while g_sounds outlives it.
    g_sounds.setAudioOutputOpener(nullptr);
    g_asyncDispatcher.terminate();
    PhysFsTest::TearDown();
}

std::string SoundTest::addTone(const std::string& name, int channels, int frames, int frequency)
{
    makeOgg(m_data / name, channels, frames, frequency);
    return "/" + name;
}

void SoundTest::writeData(const std::string& name, const std::string& bytes)
{
    testfs::writeFile(m_data / name, bytes);
}

std::vector<short> SoundTest::render(int frames)
{
    // Two shorts per frame: 100 frames need 200 values.
    std::vector<short> samples(size_t(frames) * 2);
    alcRenderSamplesSOFT(m_device, samples.data(), frames);
    return samples;
}

void SoundTest::pollAfter(int millis)
{
    m_clock.advanceMillis(millis);
    g_sounds.poll();
}

void SoundTest::restartWithDefaultDevice()
{
    // m_device is not set again here, so render must not be used after this call.
    g_sounds.terminate();
    g_sounds.setAudioOutputOpener(nullptr);
    g_sounds.init();
    g_sounds.enableAudio();
}

void SoundTest::restartWithoutDevice()
{
    g_sounds.terminate();
    g_sounds.setAudioOutputOpener([] { return SoundManager::AudioOutput{}; });
    g_sounds.init();
    g_sounds.enableAudio();
}

} // namespace soundtest
