/*
 * Turns a boost.asio error into the Windows socket error values from the header. Success and end
 * of stream are checked first, then known errno values by category.
 */
#include "CommunicationWithServer/SocketErrors.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>

int winsockErrorValue(const boost::system::error_code &error)
{
    if (!error)
        return 0;
    // End of stream is checked on its own because asio files it in its own category, where its
    // number would otherwise fall through to the unmapped sum.
    if (error == boost::asio::error::eof)
        return WinsockError::EndOfStream;
    const auto &category = error.category();
    // Only the system and generic categories carry errno values, so a code from another category
    // with the same number never matches these cases.
    if (category == boost::system::system_category() || category == boost::system::generic_category()) {
        switch (error.value()) {
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
            return WinsockError::ConnectionReset;
        case ECONNREFUSED:
            return WinsockError::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return WinsockError::InvalidNetworkName;
        case ETIMEDOUT:
            return WinsockError::TimedOut;
        case ECANCELED:
            return WinsockError::OperationAborted;
        case EBADF:
            return WinsockError::BadDescriptor;
        case ENOTCONN:
            return WinsockError::NotConnected;
        default:
            break;
        }
    }
    // For example, an unmapped value 5 gives 20005.
    return WinsockError::Unmapped + error.value();
}
