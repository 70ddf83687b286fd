/*
 * Keeps one protocol version and rebuilds the message-mode table on every set.
 */
#include "protocolversion.h"
#include "messagemodes.h"

namespace {
constinit int currentVersion = 0;
} // namespace

int sessionProtocolVersion() { return currentVersion; }

void setSessionProtocolVersion(int version)
{
    currentVersion = version;
    initMessageModeTable(version);
}
