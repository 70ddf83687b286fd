#pragma once

// What a login tells the server of the client beside its names: the codes
// the game chose in place of the platform's OS code and the session's
// protocol version. The game keeps the choice and hands it to each protocol
// that logs in.
struct LoginIdentity
{
    // 0 or more stands for the platform's code.
    int customOs = -1;
    // Not 0: announced in place of the session's protocol version.
    int customProtocolVersion = 0;

    // The custom code, else the platform's.
    int osCode() const;
    int announcedProtocolVersion(int sessionVersion) const { return customProtocolVersion != 0 ? customProtocolVersion : sessionVersion; }
};
