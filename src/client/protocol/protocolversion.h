#pragma once

// The game protocol's version for the session. The game sets it (never while
// online); the message-mode table follows it; the message readers and
// senders, the login and the game's requests read it.
int sessionProtocolVersion();
void setSessionProtocolVersion(int version);
