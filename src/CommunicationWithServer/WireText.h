#pragma once

// Text conversions at the wire. Some reply fields are read, and a few request
// fields written, in the local 8-bit code page rather than UTF-8; on this
// platform that code page is UTF-8 whatever the process locale says, and these
// helpers are the one place that says so.

#include <QString>

#include <string>

inline QString fromWireUtf8(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

inline std::string toWireUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

inline QString fromWireLocal8Bit(const std::string &bytes)
{
    return fromWireUtf8(bytes);
}

inline std::string toWireLocal8Bit(const QString &text)
{
    return toWireUtf8(text);
}
