#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

// g_game through the script API. CTest runs each test in a process of its own, which starts
// from the program's start-up state; each test also leaves that state behind
// (session ended, features 18 and 56 alone on, the settings at their
// defaults) for a run of the whole program.
class GameApiTest : public testing::Test
{
public:
    // The game's script API, registered once for the program.
    static void registerApi();

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk; its first result as text, or "error: " and the message.
    static std::string run(const std::string& chunk);
    // Writes records/NAME in the working directory: "< millis hex" lines.
    static void writeRecording(const std::string& name, const std::string& text);
    // Plays the recording until the game is online.
    static bool playUntilOnline(const std::string& name);
    // Pumps the network with the clock running until done holds, for at most ten seconds.
    static bool waitFor(const std::function<bool()>& done);

private:
    static void restoreStartState();
};
