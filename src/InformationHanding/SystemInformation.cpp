/*
 * Holds the persisted user options and two helpers that find this machine's public address. A
 * single shared instance is built on first use and filled from "systemSetting.ini". After that,
 * windows change the fields and call saveSettings() to write them back. lookupPublicAddress()
 * fetches a page synchronously inside a local event loop. It then hands the text to
 * parsePublicAddressPage(), which cuts the address and location out by fixed positions.
 */
#include "InformationHanding/SystemInformation.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

const QString SystemInformation::kThemeColor = QStringLiteral("#b72712");
const QString SystemInformation::kDefaultVersion = QStringLiteral("v2.0.0");

SystemInformation *SystemInformation::instance()
{
    // The pointer is set once and never deleted. Later calls return the same object without
    // reloading the file.
    static SystemInformation *s_instance = nullptr;
    if (!s_instance) {
        s_instance = new SystemInformation(QStringLiteral("systemSetting.ini"));
        s_instance->loadSettings();
    }
    return s_instance;
}

// ThemeColor starts at the fixed colour and nothing is read here, so a store built directly stays
// at field defaults until loadSettings() is called.
SystemInformation::SystemInformation(const QString &filePath, QObject *parent)
    : QObject(parent)
    , ThemeColor(kThemeColor)
    , m_filePath(filePath)
{
}

void SystemInformation::loadSettings()
{
    // No codec is set: Qt writes non-ASCII text as escapes, so the file reads
    // the same on every machine.
    QSettings s(m_filePath, QSettings::IniFormat);
    // A missing key gives false, 0 or an empty string or list, so a new file leaves every option
    // off.
    RemerberPassword = s.value(QStringLiteral("RemerberPassword")).toBool();
    SelfStart = s.value(QStringLiteral("SelfStart")).toBool();
    SelfLogin = s.value(QStringLiteral("SelfLogin")).toBool();
    OnPop = s.value(QStringLiteral("OnPop")).toBool();
    Hide = s.value(QStringLiteral("Hide")).toBool();
    IsExit = s.value(QStringLiteral("IsExit")).toBool();
    UpadateWay = s.value(QStringLiteral("UpadateWay")).toBool();
    MicDevice = s.value(QStringLiteral("MicDevice")).toString();
    MicVolume = s.value(QStringLiteral("MicVolume")).toInt();
    IsSelfSetMicVolume = s.value(QStringLiteral("IsSelfSetMicVolume")).toBool();
    SpeakerDevice = s.value(QStringLiteral("SpeakerDevice")).toString();
    SpeakerVolume = s.value(QStringLiteral("SpeakerVolume")).toInt();
    IsSelfSetSpeakerVolume = s.value(QStringLiteral("IsSelfSetSpeakerVolume")).toBool();
    RecordingSavePath = s.value(QStringLiteral("RecordingSavePath")).toString();
    classOnPop = s.value(QStringLiteral("classOnPop")).toBool();
    sendMessageShortCut = s.value(QStringLiteral("sendMessageShortCut")).toBool();
    SpeakerList = s.value(QStringLiteral("SpeakerList")).toStringList();
    MicrophoneList = s.value(QStringLiteral("MicrophoneList")).toStringList();
    VideoList = s.value(QStringLiteral("VideoList")).toStringList();

    // An empty path is replaced by the working directory at load time, and the next saveSettings()
    // writes that directory to the file.
    if (RecordingSavePath.isEmpty())
        RecordingSavePath = QDir::currentPath();

    version = s.value(QStringLiteral("version")).toString();
    CaptureSound = s.value(QStringLiteral("CaptureSound")).toBool();
    ThemeColor = s.value(QStringLiteral("ThemeColor")).toString();
    // The theme is fixed: whatever the file holds, windows use this colour.
    ThemeColor = kThemeColor;

    CouriseMessageChangeTime = s.value(QStringLiteral("CouriseMessageChangeTime")).toInt();
    Port = s.value(QStringLiteral("Port")).toInt();
    Addr = s.value(QStringLiteral("Addr")).toString();
}

void SystemInformation::saveSettings()
{
    QSettings s(m_filePath, QSettings::IniFormat);
    s.setValue(QStringLiteral("RemerberPassword"), RemerberPassword);
    s.setValue(QStringLiteral("SelfStart"), SelfStart);
    s.setValue(QStringLiteral("SelfLogin"), SelfLogin);
    s.setValue(QStringLiteral("OnPop"), OnPop);
    s.setValue(QStringLiteral("Hide"), Hide);
    s.setValue(QStringLiteral("IsExit"), IsExit);
    s.setValue(QStringLiteral("UpadateWay"), UpadateWay);
    s.setValue(QStringLiteral("MicDevice"), MicDevice);
    s.setValue(QStringLiteral("MicVolume"), MicVolume);
    s.setValue(QStringLiteral("IsSelfSetMicVolume"), IsSelfSetMicVolume);
    s.setValue(QStringLiteral("SpeakerDevice"), SpeakerDevice);
    s.setValue(QStringLiteral("SpeakerVolume"), SpeakerVolume);
    s.setValue(QStringLiteral("IsSelfSetSpeakerVolume"), IsSelfSetSpeakerVolume);
    s.setValue(QStringLiteral("RecordingSavePath"), RecordingSavePath);
    s.setValue(QStringLiteral("version"), version);
    s.setValue(QStringLiteral("classOnPop"), classOnPop);
    s.setValue(QStringLiteral("sendMessageShortCut"), sendMessageShortCut);
    s.setValue(QStringLiteral("CaptureSound"), CaptureSound);
    s.setValue(QStringLiteral("ThemeColor"), ThemeColor);
    s.setValue(QStringLiteral("CouriseMessageChangeTime"), CouriseMessageChangeTime);
    s.setValue(QStringLiteral("SpeakerList"), SpeakerList);
    s.setValue(QStringLiteral("MicrophoneList"), MicrophoneList);
    s.setValue(QStringLiteral("VideoList"), VideoList);
    s.sync(); // a failure stays silent, as it always has
}

QString SystemInformation::versionOrDefault() const
{
    // With "version" empty this gives "v2.0.0"; a stored "v2.3.1" is returned unchanged.
    return version.isEmpty() ? kDefaultVersion : version;
}

qint64 SystemInformation::currentMSecsSinceEpoch()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool SystemInformation::parsePublicAddressPage(const QString &page, QString *address, QString *location)
{
    // All spaces are stripped, so the returned address and location carry no blanks even if the
    // page had them.
    QString text = page;
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));

    const QStringList lines = text.split(QStringLiteral("<br/>"));
    if (lines.size() <= 3)
        return false;
    const QStringList addressParts = lines.at(3).split(QLatin1Char('='));
    if (addressParts.size() <= 1)
        return false;
    const QString addr = addressParts.at(1);
    // A host name or empty text gives a null QHostAddress and fails the parse.
    if (QHostAddress(addr).isNull())
        return false;

    // The location comes from the first line. The code takes its nineteenth '='-separated piece,
    // then the part after that piece's first "</p>", then the text following the marker.
    const QStringList headParts = lines.at(0).split(QLatin1Char('='));
    if (headParts.size() <= 18)
        return false;
    const QStringList paragraphs = headParts.at(18).split(QStringLiteral("</p>"));
    if (paragraphs.size() <= 1)
        return false;
    const QStringList placeParts = paragraphs.at(1).split(QStringLiteral("位置："));
    if (placeParts.size() <= 1)
        return false;

    // The outputs are touched only on success, and either pointer may be null.
    if (address)
        *address = addr;
    if (location)
        *location = placeParts.at(1);
    return true;
}

SystemInformation::PublicAddress SystemInformation::lookupPublicAddress(const QUrl &url, int timeoutMs)
{
    PublicAddress result;
    const QString scheme = url.scheme().toLower();
    // An invalid URL or any other scheme returns ok == false without touching the network.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return result;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Redirects are followed except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);

    // The transfer time-out ends a silent server; the guard also ends one
    // that trickles bytes. Either way the loop has quit before we return.
    QEventLoop loop;
    // The guard runs one second past the transfer time-out, so a server that keeps sending slowly
    // still ends the wait.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeoutMs + 1000);
    // When the reply is already finished, the loop is skipped so it does not wait for a signal
    // that was already sent. Waiting leaves user input unhandled until the call returns.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    guard.stop();

    const int kMaxPage = 1024 * 1024;
    // An unfinished reply means the guard fired; it is aborted and the result stays not ok. A body
    // over 1 MiB is likewise ignored.
    if (!reply->isFinished()) {
        reply->abort();
    } else if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxPage) {
        // The page is decoded with the locale's 8-bit code page.
        const QString page = QString::fromLocal8Bit(reply->readAll());
        result.ok = parsePublicAddressPage(page, &result.address, &result.location);
    }
    // The reply is deleted before the local manager goes out of scope.
    delete reply;
    return result;
}
