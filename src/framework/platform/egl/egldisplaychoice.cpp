#include "egldisplaychoice.h"

#include <fstream>
#include <iterator>

std::vector<EglDisplayChoice> eglDisplayChoices(const std::string& commandLine)
{
    if(commandLine.find("-dx11") != std::string::npos || commandLine.find("-dx9") != std::string::npos)
        return {EglDisplayChoice::Hardware};
    if(commandLine.find("-warp") != std::string::npos)
        return {EglDisplayChoice::Software};
    return {EglDisplayChoice::Hardware, EglDisplayChoice::Software};
}

std::string processCommandLine()
{
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    while(!line.empty() && line.back() == '\0')
        line.pop_back();
    for(char& ch : line) {
        if(ch == '\0')
            ch = ' ';
    }
    return line;
}
