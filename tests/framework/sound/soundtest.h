#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <AL/alc.h>

#include "framework/core/physfs_fixture.h"
#include "framework/core/testclock.h"

namespace soundtest {

constexpr int RATE = 22050;

// An Ogg Vorbis sine tone of exactly `frames` sample frames, made with sox.
void makeOgg(const std::filesystem::path& path, int channels, int frames, int frequency = 660);

// Messages the logger reports while the capture lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> messages();
    bool contains(const std::string& text);

private:
    std::vector<std::string> m_messages;
};

// PhysicsFS with a mounted data folder, the program clock under test control,
// the background worker running and g_sounds on a loopback device that mixes
// only when the test renders.
class SoundTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a tone into the data folder; returns its virtual name.
    std::string addTone(const std::string& name, int channels, int frames, int frequency = 660);
    void writeData(const std::string& name, const std::string& bytes);

    // Mixes this many frames of output; returns them as interleaved stereo samples.
    std::vector<short> render(int frames);
    // Moves the clock on and polls the manager.
    void pollAfter(int millis);

    // Restarts g_sounds on the system's default device.
    void restartWithDefaultDevice();
    // Restarts g_sounds with no output device at all.
    void restartWithoutDevice();

    std::filesystem::path m_data;
    TestClock m_clock;
    ALCdevice* m_device = nullptr;
};

} // namespace soundtest
