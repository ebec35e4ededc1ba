// Tools and the file host: UUIDs, MD5s, uploads served over 127.0.0.1.

#include "NimTestSupport.h"

#include "platform/nim/NimNos.h"
#include "platform/nim/NimTool.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

#include <set>

using namespace nim;

namespace {

// One raw GET, so that the path reaches the server exactly as written.
QByteArray httpGet(quint16 port, const QByteArray &path, int *status)
{
    // Sends the request text unchanged, so paths with ".." or "%2F" reach the server without
    // client-side normalising.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(kEventDeadlineMs))
        return QByteArray();
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // Reads until no data arrives within the deadline, then collects whatever is left.
    while (socket.waitForReadyRead(kEventDeadlineMs))
        reply += socket.readAll();
    reply += socket.readAll();
    const int headerEnd = reply.indexOf("\r\n\r\n");
    *status = reply.mid(9, 3).toInt();
    // The body is whatever follows the first blank line; it is empty if the reply has no header
    // end.
    return headerEnd < 0 ? QByteArray() : reply.mid(headerEnd + 4);
}

// Returns the intended bytes even when the file cannot be opened, so callers compare against what
// they meant to write.
QByteArray writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return bytes;
}

} // namespace

TEST_F(NimTest, UuidsAreDistinct36CharacterTexts)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        // Each id must be 36 characters without braces, and all 50 must differ.
        const std::string id = Tool::GetUuid();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id.find('{'), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST_F(NimTest, Md5MatchesQtAndIsEmptyForAnUnreadableFile)
{
    // Fourteen bytes including NUL and control bytes, so the hash covers binary content.
    const QByteArray bytes = writeFile(path(QStringLiteral("small.bin")), QByteArray("hello, md5\n\0\1\2", 14));
    EXPECT_EQ(Tool::GetMd5(path(QStringLiteral("small.bin")).toStdString()),
              QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString());
    EXPECT_EQ(Tool::GetMd5(path(QStringLiteral("missing.bin")).toStdString()), "");
    // A folder cannot be read as a file and also yields an empty hash.
    EXPECT_EQ(Tool::GetMd5(workDir().toStdString()), "") << "a folder";
}

TEST_F(NimTest, UploadsAreServedBackOverLoopback)
{
    ASSERT_TRUE(init());
    // Each byte is i * 7 truncated to a char, so the 3000 bytes run through many values.
    QByteArray picture(3000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    writeFile(path(QStringLiteral("pic.PNG")), picture);
    writeFile(path(QStringLiteral("notes.txt")), "plain");

    Seen seen;
    std::vector<std::pair<int, std::string>> answers;
    std::mutex m;
    auto cb = [&](NIMResCode code, const std::string &url) {
        std::lock_guard<std::mutex> lock(m);
        answers.emplace_back(code, url);
        seen.add("upload");
    };
    NOS::UploadResource(path(QStringLiteral("pic.PNG")).toStdString(), cb);
    NOS::UploadResource(path(QStringLiteral("notes.txt")).toStdString(), cb);
    NOS::UploadResource(path(QStringLiteral("gone.png")).toStdString(), cb);
    // Only the fourth upload answers 500, with an empty URL.
    NimScript::setNextResult("nim_nos_upload", 500);
    NOS::UploadResource(path(QStringLiteral("pic.PNG")).toStdString(), cb);
    ASSERT_TRUE(NimScript::waitIdle());
    ASSERT_EQ(answers.size(), 4u);

    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex());
    const quint16 port = NimScript::fileHostPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(answers[0].first, 200);
    // A picture is served at /nos/<md5 of contents>.png. The ".PNG" suffix comes back in lower
    // case.
    EXPECT_EQ(answers[0].second, QStringLiteral("http://127.0.0.1:%1/nos/%2.png").arg(port).arg(md5).toStdString());
    EXPECT_EQ(answers[1].first, 200);
    // The path is "/nos/" (5 characters) plus the 32 hex digits, with no suffix.
    EXPECT_EQ(QUrl(QString::fromStdString(answers[1].second)).path().size(), 5 + 32) << "no suffix for a non-picture";
    EXPECT_NE(answers[2].first, 200);
    EXPECT_EQ(answers[2].second, "");
    EXPECT_EQ(answers[3].first, 500);
    EXPECT_EQ(answers[3].second, "");
    // The upload is stored under its hash name in the store directory.
    EXPECT_TRUE(QFileInfo::exists(QDir(NimScript::storeDir()).filePath(md5 + QStringLiteral(".png"))));

    int status = 0;
    EXPECT_EQ(httpGet(port, QUrl(QString::fromStdString(answers[0].second)).path().toLatin1(), &status), picture);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(httpGet(port, QUrl(QString::fromStdString(answers[1].second)).path().toLatin1(), &status), "plain");
    EXPECT_EQ(status, 200);

    // Each path must get 404: a wrong suffix, an unknown hash, a ".." step raw or encoded, a
    // missing /nos/ prefix, or an upper-case hash.
    const QByteArray bad[] = {
        "/nos/" + md5.toLatin1() + ".jpg",        // unknown name
        "/nos/00000000000000000000000000000000", // unknown name
        "/nos/../" + md5.toLatin1() + ".png",     // climbing out
        "/nos/..%2F" + md5.toLatin1() + ".png",
        "/" + md5.toLatin1() + ".png",
        "/nos/" + md5.toUpper().toLatin1() + ".png",
    };
    for (const QByteArray &p : bad) {
        httpGet(port, p, &status);
        EXPECT_EQ(status, 404) << p.constData();
    }
}
