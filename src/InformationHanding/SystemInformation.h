#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QUrl;

// The user's options and device choices, kept in "systemSetting.ini" in the
// working directory. Windows read and change the public fields directly on
// the GUI thread and call saveSettings() when a change is to reach the file;
// nothing is saved automatically and there is no lock.
class SystemInformation : public QObject
{
    Q_OBJECT
public:
    // The one instance: created on first use with the theme colour, then
    // loaded from "systemSetting.ini". Lives until the process ends.
    static SystemInformation *instance();

    // A store over another file (tests); it loads nothing by itself.
    explicit SystemInformation(const QString &filePath = QStringLiteral("systemSetting.ini"),
                               QObject *parent = nullptr);

    void loadSettings();
    // Writes every saved key from the fields; "Port", "Addr" and keys this
    // program does not know stay as they are. A failed write is not reported.
    void saveSettings();

    // The client version: the "version" setting, or "v2.0.0" while it is empty.
    QString versionOrDefault() const;

    QString filePath() const { return m_filePath; }

    // Milliseconds since 1970.
    static qint64 currentMSecsSinceEpoch();

    // Public address and location of this machine, as told by the front page
    // of an IP-location service.
    struct PublicAddress {
        bool ok = false;
        QString address;
        QString location;
    };
    // Fetches the page at url (http or https) and parses it. Waits at most
    // timeoutMs; any failure or unexpected page gives ok == false.
    static PublicAddress lookupPublicAddress(const QUrl &url, int timeoutMs = 5000);
    // The parsing alone: blanks and line breaks are dropped, then the
    // address and the location are cut out of the page; false when the page
    // does not have the expected shape or the address is not an IP address.
    static bool parsePublicAddressPage(const QString &page, QString *address, QString *location);

    static const QString kThemeColor; // "#b72712"
    static const QString kDefaultVersion; // "v2.0.0"

    bool RemerberPassword = false;
    bool SelfStart = false;
    bool SelfLogin = false;
    bool OnPop = false;
    bool Hide = false;
    bool IsExit = false;
    bool UpadateWay = false;
    QString MicDevice;
    int MicVolume = 0;
    bool IsSelfSetMicVolume = false;
    QString SpeakerDevice;
    int SpeakerVolume = 0;
    bool IsSelfSetSpeakerVolume = false;
    QString RecordingSavePath;
    bool classOnPop = false;
    bool sendMessageShortCut = false;
    QStringList SpeakerList;
    QStringList MicrophoneList;
    QStringList VideoList;
    QString version;
    bool CaptureSound = false;
    QString ThemeColor;
    int CouriseMessageChangeTime = 0;
    int Port = 0; // read, never written
    QString Addr; // read, never written

    // The camera chosen in the device test dialog; memory only.
    QString currentVideoDevice;

private:
    QString m_filePath;
};
