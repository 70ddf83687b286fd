#pragma once

// Keeps the audio libraries' own messages off the terminal: OpenAL Soft's
// log is switched off unless ALSOFT_LOGLEVEL asks for it, and ALSA's error
// lines (a machine without a sound card prints a dozen) go to the log at
// debug level. Once per process, before the first device is opened and,
// as it sets an environment variable, before other threads start.
void quietAudioLibraries();
