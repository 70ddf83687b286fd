/*
 * Holds the process-wide message key, whose function pointers are null until set.
 */
#include "rsablock.h"

namespace {
RsaBlockKey g_messageRsaKey;
}

void setMessageRsaKey(const RsaBlockKey& key) { g_messageRsaKey = key; }

const RsaBlockKey& messageRsaKey() { return g_messageRsaKey; }
