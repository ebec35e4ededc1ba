// The link's error values, by category.

#include "CommunicationWithServer/SocketErrors.h"

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <gtest/gtest.h>

#include <cerrno>

// Each row pairs an error code with the value winsockErrorValue must return; the category matters
// as well as the number, so asio's eof and a system-category errno with the same number need not
// map alike, and an unmapped code comes out as 20000 plus its own value, e.g. 20000 + ENOENT.
TEST(SocketErrors, MapsByCategory)
{
    using boost::system::error_code;
    using boost::system::system_category;
    const struct {
        error_code ec;
        int expected;
    } table[] = {
        {error_code(), 0},
        {boost::asio::error::eof, 2},
        {error_code(ECONNRESET, system_category()), 10054},
        {error_code(EPIPE, system_category()), 10054},
        {error_code(ECONNABORTED, system_category()), 10054},
        {error_code(ECONNREFUSED, system_category()), 10061},
        {error_code(ENETUNREACH, system_category()), 1214},
        {error_code(EHOSTUNREACH, system_category()), 1214},
        {error_code(ETIMEDOUT, system_category()), 10060},
        {boost::asio::error::operation_aborted, 995},
        {error_code(EBADF, system_category()), 10009},
        {error_code(ENOTCONN, system_category()), 10057},
        // errno 2 is not the end of stream, and nothing unmapped looks mapped.
        {error_code(ENOENT, system_category()), 20000 + ENOENT},
        {boost::asio::error::already_open, 20000 + int(boost::asio::error::already_open)},
    };
    // The code's message is streamed into the failure text, so a failing row names itself without
    // an index.
    for (const auto &row : table)
        EXPECT_EQ(winsockErrorValue(row.ec), row.expected) << row.ec.message();
}
