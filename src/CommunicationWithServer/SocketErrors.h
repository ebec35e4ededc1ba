#pragma once

namespace boost {
namespace system {
class error_code;
} // namespace system
} // namespace boost

// The link's error values are those of the Windows socket layer, so that its
// log lines and decisions read the same on every platform. This maps a
// boost.asio error by category (asio's end of stream is not errno 2):
//   success 0; end of stream 2; ECONNRESET, EPIPE, ECONNABORTED 10054;
//   ECONNREFUSED 10061; ENETUNREACH, EHOSTUNREACH 1214; ETIMEDOUT 10060;
//   operation aborted 995; EBADF 10009; ENOTCONN 10057.
// Anything else is 20000 plus its own value, so it can never be mistaken for
// one of the values above.
int winsockErrorValue(const boost::system::error_code &error);

namespace WinsockError {
enum : int {
    EndOfStream = 2,
    OperationAborted = 995,
    InvalidNetworkName = 1214,
    BadDescriptor = 10009,
    ConnectionReset = 10054,
    NotConnected = 10057,
    TimedOut = 10060,
    ConnectionRefused = 10061,
    Unmapped = 20000,
};
} // namespace WinsockError
