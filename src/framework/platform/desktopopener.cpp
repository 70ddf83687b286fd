/*
 * Checks addresses and launches helper programs without a shell. The two halves are separate: open
 * hands its target to startDetached without calling isOpenableAddress, so a caller that wants the
 * check makes it first.
 */
#include "desktopopener.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace desktopopener {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // tolower is undefined for negative values other than EOF, which a signed char
               // above 127 would give.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

bool isOpenableAddress(std::string_view url)
{
    const bool knownScheme = startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") ||
                             startsWithNoCase(url, "mailto:");
    if(!knownScheme)
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool startDetached(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings held by words, so words must be complete before the
    // loop and stay alive until the spawn call returns.
    for(std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child gets none of the program's files and sockets beyond the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if(error != 0)
        return false;
    // Waiting keeps the finished child from staying a zombie. The pid is captured by value because
    // the function returns before the thread ends.
    std::thread([pid] {
        int status = 0;
        while(waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool open(const std::string& target) { return startDetached("xdg-open", {target}); }

} // namespace desktopopener
