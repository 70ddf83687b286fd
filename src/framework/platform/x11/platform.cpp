/*
 * Answers questions about the machine, the process and the user from /proc, /etc/os-release,
 * system calls and the X server, and passes addresses and folders to the desktop's opener. File
 * contents are read whole here and interpreted by the systeminfo functions. Nothing is kept
 * between calls: each method acquires what it needs and releases it before returning. A query that
 * fails yields an empty, zero or fallback value.
 */
#include <framework/platform/platform.h>

#include <framework/platform/desktopopener.h>
#include <framework/platform/systeminfotext.h>
#include "x11connection.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

Platform g_platform;

namespace {

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming to the end needs no file size, which /proc reports as 0. A file that cannot be
    // opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

std::string withTrailingSlash(std::string path)
{
    if(path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Xlib's default error handler ends the process. A window can vanish between being listed and
// being asked for its class, so such errors are swallowed during the search.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

bool windowHasClass(Display* display, Window window, const std::string& name)
{
    XClassHint hint{};
    if(!XGetClassHint(display, window, &hint))
        return false;
    // Either half of the class hint may match. Xlib allocates both strings, and they are freed
    // here after the comparison.
    const bool match = (hint.res_class && name == hint.res_class) || (hint.res_name && name == hint.res_name);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
}

// Top-level windows are the root's children, or their children under a
// window manager that puts frames around them.
bool findTopLevelWindowOfClass(Display* display, Window parent, const std::string& name, int depth)
{
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if(!XQueryTree(display, parent, &root, &parentOfParent, &children, &count))
        return false;
    bool found = false;
    // With depth 1 the search covers the parent's children and grandchildren. It stops at the
    // first match, but the child list is still freed below.
    for(unsigned int i = 0; i < count && !found; ++i)
        found = windowHasClass(display, children[i], name) ||
                (depth > 0 && findTopLevelWindowOfClass(display, children[i], name, depth - 1));
    if(children)
        XFree(children);
    return found;
}

} // namespace

void Platform::readCommandLineArgs(std::vector<std::string>& args)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if(!in)
        return;
    std::vector<std::string> words;
    std::string word;
    // Each argument ends in a NUL, so empty arguments survive as empty words. The words are
    // gathered separately so that args is replaced only once something was read.
    while(std::getline(in, word, '\0'))
        words.push_back(word);
    if(words.empty())
        return;
    args = std::move(words);
}

int Platform::getProcessId() { return static_cast<int>(getpid()); }

bool Platform::isProcessRunning(const std::string& name)
{
    Display* display = openX11Display();
    if(!display)
        return false;
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const bool found = findTopLevelWindowOfClass(display, DefaultRootWindow(display), name, 1);
    // Waits until the server has answered everything, so that late errors still reach the ignoring
    // handler before the previous one returns.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    closeX11Display(display);
    return found;
}

std::string Platform::getTempPath()
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if(!dir || !*dir)
        return "/tmp/";
    return withTrailingSlash(dir);
}

std::string Platform::getCurrentDir()
{
    std::vector<char> buffer(4096);
    // ERANGE means the path did not fit, so the buffer doubles from 4096 to 8192 and so on. Other
    // errors, such as a removed directory, give the root.
    while(!getcwd(buffer.data(), buffer.size())) {
        if(errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return withTrailingSlash(buffer.data());
}

bool Platform::openUrl(std::string url, bool now)
{
    // Checked before the branch, so the delayed path is covered too and a refusal is reported
    // immediately.
    if(!desktopopener::isOpenableAddress(url)) {
        g_logger.warning("Refused to open the address '" + url + "': only http, https and mailto addresses are opened");
        return false;
    }
    if(!now) {
        g_dispatcher.scheduleEvent("Platform::openUrl", [url] { desktopopener::open(url); }, 50);
        return true;
    }
    return desktopopener::open(url);
}

bool Platform::openDir(std::string path, bool now)
{
    std::error_code error;
    // Absolute, so the opener never takes the folder's name for one of its options.
    const std::filesystem::path dir = std::filesystem::absolute(path, error);
    // The error_code overloads report failure without throwing. A relative path is resolved now,
    // so a later change of working directory does not affect the delayed opening.
    if(error || !std::filesystem::is_directory(dir, error)) {
        g_logger.warning("Refused to open '" + path + "': no such directory");
        return false;
    }
    const std::string target = dir.string();
    if(!now) {
        g_dispatcher.scheduleEvent("Platform::openDir", [target] { desktopopener::open(target); }, 50);
        return true;
    }
    return desktopopener::open(target);
}

std::string Platform::getCPUName() { return systeminfo::cpuModelName(readTextFile("/proc/cpuinfo")); }

double Platform::getTotalSystemMemory()
{
    struct sysinfo info{};
    if(sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes: 4194304 units of 4096 make 17179869184 bytes.
    return static_cast<double>(info.totalram) * info.mem_unit;
}

double Platform::getMemoryUsage()
{
    const uint64_t pages = systeminfo::statmResidentPages(readTextFile("/proc/self/statm"));
    // Resident pages times page size gives bytes: 2500 pages of 4096 are 10240000.
    return static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string Platform::getOSName()
{
    struct utsname system{};
    if(uname(&system) != 0)
        return {};
    std::string name = systeminfo::osReleaseName(readTextFile("/etc/os-release"));
    if(name.empty())
        name = system.sysname;
    // The result reads like "Linux (kernel 6.1.0), 64-bit". Machine names i386 to i686 count as
    // 32-bit, and names outside these two forms get no suffix.
    name += std::string(" (kernel ") + system.release + ")";
    const std::string machine = system.machine;
    if(machine == "x86_64")
        name += ", 64-bit";
    else if(machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        name += ", 32-bit";
    return name;
}

int64_t Platform::getFileModificationTime(std::string file)
{
    struct stat info{};
    if(stat(file.c_str(), &info) != 0)
        return 0;
    return systeminfo::unixTimeToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

std::vector<std::string> Platform::getMacAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    if(getifaddrs(&interfaces) != 0)
        return addresses;
    for(ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // The list holds one entry per interface and address family. Only the AF_PACKET entries
        // carry the hardware address, and an entry may have no address at all.
        if(!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // sll_addr has room for 8 bytes, so a larger reported length is cut to that.
        addresses.push_back(systeminfo::hardwareAddressText(link->sll_addr, std::min<size_t>(link->sll_halen, 8)));
    }
    freeifaddrs(interfaces);
    // Sorting makes the result independent of the order in which the system lists its interfaces.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::string Platform::getUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to suggest, in which case 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry gives return code 0 with a null result, so both are checked. The
    // name points into buffer and is copied into the returned string before buffer goes.
    if(getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return {};
    return result->pw_name;
}
