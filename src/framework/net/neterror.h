#pragma once

#include <string>

namespace boost::system {
class error_code;
}

// A transport error as owners and scripts see it: the code and its text.
// Codes of the socket layer carry the Windows values (995 aborted, 10060
// timed out, ...), whatever the platform delivered.
struct NetError
{
    int value = 0;
    std::string message;

    bool failed() const { return value != 0; }
};

namespace neterror {
constexpr int OperationAborted = 995;
constexpr int TimedOut = 10060;
// A frame the peer sent that cannot be read.
constexpr int BadMessage = 10022;

// The end of a stream of the I/O library (value 2): the peer closed the connection.
constexpr int EndOfFile = 2;

// The Windows value of a POSIX errno of the socket layer; other values pass as they are.
int toWindowsValue(int posixErrno);

// An error of the I/O library as owners see it: system and generic values
// become Windows values, other categories keep theirs.
NetError fromErrorCode(const boost::system::error_code& ec);
NetError endOfFile();
// The end of a recording being played, with the end of file's value.
NetError recordingEnded();
} // namespace neterror
