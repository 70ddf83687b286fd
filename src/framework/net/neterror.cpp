/*
 * Turns errors of the I/O library into the NetError that owners and scripts see. The category of
 * an error decides whether its value goes through the errno table, and end of file gets its own
 * text in place of the library's.
 */
#include "neterror.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>

namespace neterror {

// On Linux, for example, ECONNREFUSED is 111 and becomes 10061. A value already in Windows form,
// such as 10054, matches no case and comes back unchanged.
int toWindowsValue(int posixErrno)
{
    switch(posixErrno) {
    case ECANCELED: return OperationAborted;
    case ETIMEDOUT: return TimedOut;
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    // Writing to a connection the peer has closed shares the value of a reset, so owners need to
    // test one value for both.
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return posixErrno;
    }
}

NetError fromErrorCode(const boost::system::error_code& ec)
{
    int value = ec.value();
    // Other categories number their errors on their own: the 2 of end of file is no errno and must
    // not be looked up as one.
    if(ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
        value = toWindowsValue(value);
    // The library's "End of file" says nothing to a person.
    if(ec == boost::asio::error::eof)
        return NetError{value, "The server closed the connection"};
    return NetError{value, ec.message()};
}

NetError endOfFile() { return fromErrorCode(boost::asio::error::eof); }

NetError recordingEnded() { return NetError{EndOfFile, "The recording ended"}; }

} // namespace neterror
