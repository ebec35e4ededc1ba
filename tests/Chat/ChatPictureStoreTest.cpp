// The folder of received chat pictures and the names of its files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Chat/ChatPictureStore.h"
#include "support/QxTestEnv.h"

namespace {

// Checks ChatPictureStore, which turns a decimal id into an owner-only "image" folder inside that
// id's folder and refuses any other id. fileFor builds a path in that folder from an md5 and a
// picture suffix: it lowercases the md5, maps gif to png, and returns empty for anything that is
// not 32 hex digits or a known picture suffix. fileNamed takes a plain name chosen by the caller
// without changing it. Both return empty when the target is a symlink leading out of the folder,
// even a dangling one. A store whose image folder is itself such a link is invalid.
class ChatPictureStoreTest : public QxTempDirTest
{
};

// The value is 32 characters, the length fileFor requires, and mixes lower and upper hex so the
// table can check that names come out lowercased.
const QString kMd5 = QStringLiteral("0123456789abcdef0123456789ABCDEF");

} // namespace

TEST_F(ChatPictureStoreTest, FolderIsOwnerOnlyBesideTheIconsAndNeedsADecimalId)
{
    // The id is a relative path, so the folder is created under the current directory. Canonical
    // paths are compared so that a symlinked temporary root still compares equal.
    ChatPictureStore store(QStringLiteral("100002"));
    ASSERT_TRUE(store.isValid());
    EXPECT_EQ(store.folder(), QFileInfo(QStringLiteral("100002/image")).canonicalFilePath());
    EXPECT_EQ(fileMode(QStringLiteral("100002/image")), 0700);
    // The id folder must be owner-only as well, not just the image folder inside it.
    EXPECT_EQ(fileMode(QStringLiteral("100002")), 0700);
    // The bad ids are empty, a parent reference, a nested path, a non-decimal string and an
    // absolute path. An invalid store must also refuse to build any file path.
    for (const QString &bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("12a"),
                               QStringLiteral("/tmp")}) {
        EXPECT_FALSE(ChatPictureStore(bad).isValid()) << bad.toStdString();
        EXPECT_TRUE(ChatPictureStore(bad).fileFor(kMd5, QStringLiteral("png")).isEmpty());
    }
}

TEST_F(ChatPictureStoreTest, FileNamesComeFromAValidMd5AndAPictureSuffix)
{
    ChatPictureStore store(QStringLiteral("7"));
    ASSERT_TRUE(store.isValid());
    const QString lower = kMd5.toLower();
    struct Case {
        QString md5;
        QString ext;
        QString name; // empty: refused
    };
    // Accepted: gif with or without a dot becomes .png, case is folded, jpeg stays distinct from
    // jpg, and bmp passes. Refused: md5s with separators, 31 characters, 31 characters plus NUL,
    // 31 characters plus a non-hex 'g', a txt suffix, a suffix carrying a path, and an empty
    // suffix.
    const std::vector<Case> table = {
        {kMd5, QStringLiteral("gif"), lower + QStringLiteral(".png")},
        {kMd5, QStringLiteral(".gif"), lower + QStringLiteral(".png")},
        {kMd5, QStringLiteral("jpg"), lower + QStringLiteral(".jpg")},
        {kMd5, QStringLiteral(".PNG"), lower + QStringLiteral(".png")},
        {kMd5, QStringLiteral("JPEG"), lower + QStringLiteral(".jpeg")},
        {kMd5, QStringLiteral(".bmp"), lower + QStringLiteral(".bmp")},
        {QStringLiteral("../x"), QStringLiteral("png"), QString()},
        {QStringLiteral("a/b"), QStringLiteral("png"), QString()},
        {kMd5.left(31), QStringLiteral("png"), QString()},
        {kMd5.left(31) + QChar(0), QStringLiteral("png"), QString()},
        {kMd5.left(31) + QLatin1Char('g'), QStringLiteral("png"), QString()},
        {kMd5, QStringLiteral("txt"), QString()},
        {kMd5, QStringLiteral("png/../../x"), QString()},
        {kMd5, QString(), QString()},
    };
    for (const Case &c : table) {
        const QString path = store.fileFor(c.md5, c.ext);
        if (c.name.isEmpty())
            EXPECT_TRUE(path.isEmpty()) << c.md5.toStdString() << " " << c.ext.toStdString();
        else
            EXPECT_EQ(path, store.folder() + QLatin1Char('/') + c.name) << c.ext.toStdString();
    }
    // mid(2) of "A.PNG" is "PNG", which still answers "image", so the kind check ignores case. An
    // unknown suffix gives an empty string.
    EXPECT_EQ(ChatPictureStore::fileKind(QStringLiteral("A.PNG").mid(2)), QStringLiteral("image"));
    EXPECT_EQ(ChatPictureStore::fileKind(QStringLiteral("txt")), QString());
}

TEST_F(ChatPictureStoreTest, AFilePlantedAsALinkOutsideIsNoFileOfTheStore)
{
    ChatPictureStore store(QStringLiteral("7"));
    QFile outside(path(QStringLiteral("secret.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The link carries exactly the name fileFor would produce, but it points at a real file
    // outside the folder.
    ASSERT_TRUE(QFile::link(outside.fileName(), store.folder() + QLatin1Char('/') + kMd5.toLower() + ".png"));
    EXPECT_TRUE(store.fileFor(kMd5, QStringLiteral("png")).isEmpty());
    // A dangling link neither.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone.jpg")), store.folder() + QLatin1Char('/') + kMd5.toLower() + ".jpg"));
    // The link's target was never created, yet fileFor still refuses the name.
    EXPECT_TRUE(store.fileFor(kMd5, QStringLiteral("jpg")).isEmpty());
}

TEST_F(ChatPictureStoreTest, NamesMadeByTheCallerArePlainFilesOfTheFolder)
{
    ChatPictureStore store(QStringLiteral("7"));
    ASSERT_TRUE(store.isValid());
    // Case and suffix are the caller's.
    EXPECT_EQ(store.fileNamed(kMd5 + QStringLiteral(".JPG")), store.folder() + QLatin1Char('/') + kMd5 + ".JPG");
    // The bad names are empty, a dot, two dots, a parent traversal, a forward slash, a backslash
    // and an embedded NUL.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x.png"),
                               QStringLiteral("a/b.png"), QStringLiteral("..\\x.png"),
                               QStringLiteral("x") + QChar(0) + QStringLiteral(".png")})
        EXPECT_TRUE(store.fileNamed(bad).isEmpty()) << bad.toStdString();
    // This plants a link under an arbitrary name that points outside the folder; secret.png is not
    // created in this test.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("secret.png")), store.folder() + QStringLiteral("/planted.png")));
    EXPECT_TRUE(store.fileNamed(QStringLiteral("planted.png")).isEmpty());
    // "x" is not decimal, so even an ordinary name is refused by that store.
    EXPECT_TRUE(ChatPictureStore(QStringLiteral("x")).fileNamed(QStringLiteral("a.png")).isEmpty());
}

TEST_F(ChatPictureStoreTest, AnImageFolderLinkedElsewhereGivesNoStore)
{
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("8")));
    // Before the store is built, the image folder is already a symlink to an absolute sibling
    // folder.
    ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("elsewhere")), QStringLiteral("8/image")));
    const ChatPictureStore store(QStringLiteral("8"));
    EXPECT_FALSE(store.isValid());
    EXPECT_TRUE(store.fileFor(kMd5, QStringLiteral("png")).isEmpty());
}
