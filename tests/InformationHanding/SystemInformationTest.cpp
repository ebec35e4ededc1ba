/*
 * Checks how SystemInformation loads and saves systemSetting.ini. The tests cover the defaults
 * when the file is missing, the exact set of keys a save writes, a ThemeColor that is forced
 * whatever the file holds, and Port and Addr, which are read but never written back. They also
 * check that bools, ints, texts and lists survive a round trip. Each test builds new objects
 * through loaded(), so a reload shows what the file holds rather than what is in memory. The
 * process-wide instance and the clock helper are checked at the end.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSet>

#include "InformationHanding/SystemInformation.h"
#include "support/QxTestEnv.h"

namespace {

// writeFile goes through path(), while loaded() and the tests use the bare file name; the tests
// rely on both naming the same file.
class SystemInformationTest : public QxTempDirTest
{
protected:
    void writeFile(const QByteArray &text)
    {
        QFile f(path(QStringLiteral("systemSetting.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // f closes and flushes when it leaves scope, so the text is on disk before any load.
        f.write(text);
    }
    // Each call returns a new object that has already read the file, so a second call shows what a
    // save really stored.
    std::unique_ptr<SystemInformation> loaded()
    {
        auto s = std::make_unique<SystemInformation>(QStringLiteral("systemSetting.ini"));
        s->loadSettings();
        return s;
    }
};

// The 23 keys a save writes, spelled exactly as stored; Port, Addr and currentVideoDevice are not
// among them.
const QStringList kSavedKeys = {
    "RemerberPassword", "SelfStart", "SelfLogin", "OnPop", "Hide", "IsExit", "UpadateWay", "MicDevice",
    "MicVolume", "IsSelfSetMicVolume", "SpeakerDevice", "SpeakerVolume", "IsSelfSetSpeakerVolume",
    "RecordingSavePath", "version", "classOnPop", "sendMessageShortCut", "CaptureSound", "ThemeColor",
    "CouriseMessageChangeTime", "SpeakerList", "MicrophoneList", "VideoList"};

} // namespace

TEST_F(SystemInformationTest, NoFileGivesDefaults)
{
    auto s = loaded();
    for (bool b : {s->RemerberPassword, s->SelfStart, s->SelfLogin, s->OnPop, s->Hide, s->IsExit, s->UpadateWay,
                   s->IsSelfSetMicVolume, s->IsSelfSetSpeakerVolume, s->classOnPop, s->sendMessageShortCut,
                   s->CaptureSound})
        EXPECT_FALSE(b);
    for (int i : {s->MicVolume, s->SpeakerVolume, s->CouriseMessageChangeTime, s->Port})
        EXPECT_EQ(i, 0);
    EXPECT_TRUE(s->MicDevice.isEmpty() && s->SpeakerDevice.isEmpty() && s->version.isEmpty() && s->Addr.isEmpty());
    EXPECT_TRUE(s->SpeakerList.isEmpty() && s->MicrophoneList.isEmpty() && s->VideoList.isEmpty());
    // RecordingSavePath defaults to the working directory, which is always absolute.
    EXPECT_EQ(s->RecordingSavePath, QDir::currentPath());
    EXPECT_TRUE(QDir::isAbsolutePath(s->RecordingSavePath));
    EXPECT_EQ(s->ThemeColor, QStringLiteral("#b72712"));
    // With version empty, versionOrDefault falls back to "v2.0.0".
    EXPECT_EQ(s->versionOrDefault(), QStringLiteral("v2.0.0"));
    EXPECT_TRUE(s->currentVideoDevice.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("systemSetting.ini")))); // loading creates nothing
}

TEST_F(SystemInformationTest, SaveWritesExactlyTheSavedKeys)
{
    auto s = loaded();
    // These three members are set in memory but must not reach the file.
    s->currentVideoDevice = QStringLiteral("cam");
    s->Port = 1234;
    s->Addr = QStringLiteral("10.0.0.1");
    s->saveSettings();
    QSettings raw(QStringLiteral("systemSetting.ini"), QSettings::IniFormat);
    const QStringList keys = raw.allKeys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(kSavedKeys.begin(), kSavedKeys.end()));
}

TEST_F(SystemInformationTest, ThemeColorIsForcedInMemoryAndOnSave)
{
    writeFile("ThemeColor=#00ff00\nversion=v9.9.9\n");
    auto s = loaded();
    // The file's ThemeColor is ignored on load, while the version from the same file is kept.
    EXPECT_EQ(s->ThemeColor, QStringLiteral("#b72712"));
    EXPECT_EQ(s->versionOrDefault(), QStringLiteral("v9.9.9"));
    s->saveSettings();
    QSettings raw(QStringLiteral("systemSetting.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("ThemeColor")).toString(), QStringLiteral("#b72712"));
}

TEST_F(SystemInformationTest, PortAddrAndUnknownKeysSurviveSave)
{
    writeFile("Port=7000\nAddr=192.0.2.5\nSomethingElse=keep me\n[Other]\nx=1\n");
    auto s = loaded();
    EXPECT_EQ(s->Port, 7000);
    EXPECT_EQ(s->Addr, QStringLiteral("192.0.2.5"));
    s->Port = 1;
    // These are changed in memory, yet the saved Port and Addr must stay as they were read from
    // the file.
    s->Addr = QStringLiteral("changed");
    s->MicVolume = 42;
    s->saveSettings();
    // Saving twice shows that the unknown key and the [Other] section survive a rewrite of a file
    // this object wrote, not only the first save.
    s->saveSettings();
    QSettings raw(QStringLiteral("systemSetting.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("Port")).toInt(), 7000);
    EXPECT_EQ(raw.value(QStringLiteral("Addr")).toString(), QStringLiteral("192.0.2.5"));
    EXPECT_EQ(raw.value(QStringLiteral("SomethingElse")).toString(), QStringLiteral("keep me"));
    EXPECT_EQ(raw.value(QStringLiteral("Other/x")).toInt(), 1);
    EXPECT_EQ(raw.value(QStringLiteral("MicVolume")).toInt(), 42);
}

TEST_F(SystemInformationTest, BoolsAndIntsRoundTripUnderTheirOwnKeys)
{
    // Each bool on its own, so that two swapped keys cannot hide each other.
    const QVector<QPair<const char *, bool SystemInformation::*>> bools = {
        {"RemerberPassword", &SystemInformation::RemerberPassword},
        {"SelfStart", &SystemInformation::SelfStart},
        {"SelfLogin", &SystemInformation::SelfLogin},
        {"OnPop", &SystemInformation::OnPop},
        {"Hide", &SystemInformation::Hide},
        {"IsExit", &SystemInformation::IsExit},
        {"UpadateWay", &SystemInformation::UpadateWay},
        {"IsSelfSetMicVolume", &SystemInformation::IsSelfSetMicVolume},
        {"IsSelfSetSpeakerVolume", &SystemInformation::IsSelfSetSpeakerVolume},
        {"classOnPop", &SystemInformation::classOnPop},
        {"sendMessageShortCut", &SystemInformation::sendMessageShortCut},
        {"CaptureSound", &SystemInformation::CaptureSound},
    };
    for (const auto &b : bools) {
        // Removing the file makes each round start from all-false defaults, so exactly one bool is
        // true.
        QFile::remove(QStringLiteral("systemSetting.ini"));
        auto s = loaded();
        s.get()->*(b.second) = true;
        s->saveSettings();
        QSettings raw(QStringLiteral("systemSetting.ini"), QSettings::IniFormat);
        EXPECT_EQ(raw.value(QLatin1String(b.first)).toString(), QStringLiteral("true")) << b.first;
        auto back = loaded();
        for (const auto &other : bools)
            EXPECT_EQ(back.get()->*(other.second), other.first == b.first) << b.first << " / " << other.first;
    }

    const QVector<QPair<const char *, int SystemInformation::*>> ints = {
        {"MicVolume", &SystemInformation::MicVolume},
        {"SpeakerVolume", &SystemInformation::SpeakerVolume},
        {"CouriseMessageChangeTime", &SystemInformation::CouriseMessageChangeTime},
    };
    auto s = loaded();
    int v = -5;
    for (const auto &i : ints)
        s.get()->*(i.second) = (v += 1000);
    s->saveSettings();
    auto back = loaded();
    v = -5;
    QSettings raw(QStringLiteral("systemSetting.ini"), QSettings::IniFormat);
    for (const auto &i : ints) {
        v += 1000;
        EXPECT_EQ(back.get()->*(i.second), v) << i.first;
        // Ints are stored as plain decimal text.
        EXPECT_EQ(raw.value(QLatin1String(i.first)).toString(), QString::number(v)) << i.first;
    }
}

TEST_F(SystemInformationTest, TextsAndListsRoundTrip)
{
    // The texts hold characters that mean something in INI files: commas, quotes, "=", ";", "#",
    // backslashes and padding spaces, plus an empty string.
    const QStringList texts = {QStringLiteral("麦克风 (USB 音频)"), QStringLiteral("a,b,c"), QStringLiteral("say \"hi\""),
                               QStringLiteral("key=value"), QStringLiteral("semi;colon #hash"), QStringLiteral("\\back\\slash"),
                               QStringLiteral("  padded  "), QString()};
    const QList<QStringList> lists = {
        {}, {QStringLiteral("only one")}, {QStringLiteral("one, with comma")},
        {QStringLiteral("扬声器"), QStringLiteral("x,y"), QStringLiteral("\"quoted\"")}};

    // 8 texts times 4 lists give 32 rounds, each on a fresh file.
    for (const QString &t : texts) {
        for (const QStringList &l : lists) {
            QFile::remove(QStringLiteral("systemSetting.ini"));
            auto s = loaded();
            s->MicDevice = t;
            s->SpeakerDevice = t + QStringLiteral("-2");
            s->version = t + QStringLiteral("-v");
            s->RecordingSavePath = QStringLiteral("/tmp/录音") + t;
            s->SpeakerList = l;
            s->MicrophoneList = l + QStringList{QStringLiteral("extra")};
            // l.mid(1) is empty for the first three lists and holds two entries for the last.
            s->VideoList = QStringList(l.mid(1));
            s->saveSettings();
            auto back = loaded();
            const std::string ctx = (t + QStringLiteral(" | ") + l.join(QLatin1Char('|'))).toStdString();
            EXPECT_EQ(back->MicDevice, t) << ctx;
            EXPECT_EQ(back->SpeakerDevice, t + QStringLiteral("-2")) << ctx;
            EXPECT_EQ(back->version, t + QStringLiteral("-v")) << ctx;
            EXPECT_EQ(back->RecordingSavePath, QStringLiteral("/tmp/录音") + t) << ctx;
            EXPECT_EQ(back->SpeakerList, l) << ctx;
            EXPECT_EQ(back->MicrophoneList, l + QStringList{QStringLiteral("extra")}) << ctx;
            EXPECT_EQ(back->VideoList, QStringList(l.mid(1))) << ctx;
        }
    }
    // Non-ASCII text is escaped, so the file is plain ASCII.
    QFile f(QStringLiteral("systemSetting.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (char c : f.readAll())
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST_F(SystemInformationTest, GarbageLoadsAsQVariantConverts)
{
    writeFile("MicVolume=abc\nIsExit=maybe\nSelfStart=0\nSpeakerVolume=12x\nHide=false\nOnPop=1\n");
    auto s = loaded();
    // The expected values come from QVariant itself: "abc" and "12x" give 0, and "maybe" gives
    // true, because a string converts to false only when it is empty, "0" or "false".
    EXPECT_EQ(s->MicVolume, QVariant(QStringLiteral("abc")).toInt());
    EXPECT_EQ(s->SpeakerVolume, 0);
    EXPECT_EQ(s->IsExit, QVariant(QStringLiteral("maybe")).toBool());
    EXPECT_TRUE(s->IsExit);
    EXPECT_FALSE(s->SelfStart);
    EXPECT_FALSE(s->Hide);
    EXPECT_TRUE(s->OnPop);
}

TEST_F(SystemInformationTest, SavingWhereTheFileCannotBeWrittenIsSilent)
{
    // A directory with the settings file's name makes the save fail.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("systemSetting.ini")));
    auto s = loaded();
    s->SelfLogin = true;
    s->saveSettings();
    // The failed save leaves the directory in place, and a reload sees the default false.
    EXPECT_TRUE(QFileInfo(QStringLiteral("systemSetting.ini")).isDir());
    auto back = loaded();
    EXPECT_FALSE(back->SelfLogin);
}

// The process-wide instance reads "systemSetting.ini" of the working
// directory once. Only this test touches it.
TEST_F(SystemInformationTest, InstanceLoadsOnFirstUse)
{
    writeFile("version=v9.9.9\nSelfLogin=true\nThemeColor=red\n");
    // The first call loads the file, and ThemeColor=red is overridden just as in a plain load.
    SystemInformation *s = SystemInformation::instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, SystemInformation::instance());
    EXPECT_EQ(s->version, QStringLiteral("v9.9.9"));
    EXPECT_TRUE(s->SelfLogin);
    EXPECT_EQ(s->ThemeColor, QStringLiteral("#b72712"));
    // The instance has no QObject parent, so no parent deletes it.
    EXPECT_EQ(s->parent(), nullptr);
}

TEST(SystemInformationClock, MillisecondsSince1970)
{
    // The helper's value must lie between two reads of the Qt clock taken around it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = SystemInformation::currentMSecsSinceEpoch();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}
