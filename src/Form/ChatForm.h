#pragma once

#include <QHash>
#include <QPointer>
#include <QPixmap>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

class FaceForm;
class FullScreenPixmap;
class PersonalDataForm;
class QNetworkAccessManager;
class QNetworkReply;
class QTextEdit;
namespace nim {
struct IMMessage;
struct QueryMsglogResult;
struct SendMessageArc;
}
namespace Ui {
class ChatForm;
}

// One picture being downloaded: what to show it under once it is stored.
struct ImageDownloadInfo {
    QString md5;
    QString extension;
    QString senderName;
    qint64 time = 0; // ms since 1970
    bool own = false;
    bool toHistory = false;
};

// The one-to-one chat window with one friend: the conversation (the last 20
// messages first), the history panel with what the service keeps, and the
// input box that sends text, emoticons, pictures and screenshots.
//
// The main window makes one per friend, feeds it the friend's messages and
// deletes it when it reports its close with signal_close. GUI thread only;
// history answers and send acknowledgements from the IM threads reach it
// through blocking deliveries.
//
// Peer texts and names are shown escaped (ChatHtml); a message counts as the
// user's own by account, never by name. Received pictures are stored once
// per MD5 in the user's picture folder (ChatPictureStore).
class ChatForm : public BaseDialog
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxDownloadBytes = 10 * 1024 * 1024;
    // Pictures with a larger declared side are not sent: the IM layer would
    // decode the whole of them.
    static constexpr int kMaxSendSide = 8192;

    explicit ChatForm(const ClientProtocol::Friendinfo &info, QWidget *parent = nullptr);
    ~ChatForm() override;

    const ClientProtocol::Friendinfo &friendInfo() const { return m_friendInfo; }

    void appendTextMsg(const QString &name, const QString &time, const ClientProtocol::Msg &msg, bool own = false);
    void appendHistoryTextMsg(const QString &name, const QString &time, const ClientProtocol::Msg &msg);
    void appendImageFile(const QString &name, const QString &time, const QString &path, bool own = false);
    void appendHistoryImageFile(const QString &name, const QString &time, const QString &path);
    void appendImageMsg(const QString &name, const nim::IMMessage &msg, bool toHistory);
    // A message of the friend that the main window hands on as it comes: a
    // text or a picture under the sender's nickname (other kinds show
    // nothing). A message the view already shows (by the service's id) is
    // not shown again, and while the window's read of its conversation is on
    // its way the message waits for it, so that the earlier ones come first.
    void showReceived(const nim::IMMessage &msg);
    // The window has read its conversation (the local store's last 20): its
    // answer came. Until then it asks again at every IM login, since a read
    // made while the link is down is refused and one the link lost is never
    // answered.
    bool conversationShown() const { return m_conversationShown; }
    // Messages of the friend that came while the read was on its way and
    // wait for it, not shown yet: a window closed now leaves them unread.
    bool hasWaitingMessages() const { return !m_waitingForRead.empty(); }

    // "image" for the picture suffixes, any case, dot optional.
    static QString fileKind(const QString &ext);
    // The folder received pictures go to; empty when the user has none.
    QString imageDir() const;

    void sendInputMsg();
    void sendImageMsg(const QString &path);
    void sendTextMsg(const QString &text);

    // The send key of this window: Enter (true, the start) or Ctrl+Enter.
    void setEnterSends(bool on) { m_enterSends = on; }
    bool enterSends() const { return m_enterSends; }

    // The windows this one opened; nullptr when none lives.
    FaceForm *faceWindow() const;
    PersonalDataForm *profileWindow() const;
    FullScreenPixmap *screenshotOverlay() const { return m_fullScreenPixmap; }

    int pendingDownloads() const { return m_downloads.size(); }
    void setDownloadTimeoutMs(int ms) { m_downloadTimeoutMs = ms; }

    bool historyOpen() const { return m_historyOpen; }
    bool isMaximizedLayout() const { return m_maximized; }
    bool historyLayout() const { return m_historyLayout; }

signals:
    void signal_changeItemRemark(ClientProtocol::Friendinfo info, QString remark);
    void signal_close(QString accid);
    void signal_setPixmap(QPixmap pixmap);
    // The conversation has been read and shown (once per window), with the
    // friend's account.
    void signal_conversationShown(QString accid);

public slots:
    void slot_send();
    void slot_face();
    void slot_cut();
    void slot_imagePath(QString path);
    void slot_close();
    void slot_history(bool checked);
    void slot_closeHistory();
    void slot_showPersonDate();
    void slot_changeRemark(QString remark);
    void slot_GetMsgLogByP2PCallBack(const std::string &id, const nim::QueryMsglogResult &result, bool online);
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);
    void slot_showMaximized(bool checked);
    void slot_appendImagePath(QString path);
    void slot_ReshowMaximized();
    // The IM service's answer to a send: a message of this window that
    // failed gets the failure line.
    void slot_sendAck(const nim::SendMessageArc &arc);
    // A picture download ended: stored and shown in the view or the panel
    // its entry names, or dropped.
    void replyFinished(QNetworkReply *reply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHistoryLayout(bool history);
    // Asks for the conversation's last 20 messages in the local store.
    void readConversation();
    void slot_imLogin(int code);
    // Shows a received message in the conversation view and notes its id.
    void present(const nim::IMMessage &msg);
    void applyLayout(bool history, bool maximized);
    void centre();
    void appendText(QTextEdit *view, const QString &nameLine, const QString &time, const ClientProtocol::Msg &msg);
    void appendPicture(QTextEdit *view, const QString &nameLine, const QString &time, const QString &path);
    void showStored(const QString &name, const QString &path, qint64 time, bool own, bool toHistory);
    void showLinesOnly(const QString &name, qint64 time, bool own, bool toHistory);
    void downloadImage(const QString &url, const ImageDownloadInfo &info);
    void onDownloadProgress(QNetworkReply *reply, qint64 received, qint64 total);
    void appendFailure();
    bool isOwnAccount(const std::string &account) const;
    QString ownName() const;
    QString historyName(const std::string &account) const;

    Ui::ChatForm *ui;
    ClientProtocol::Friendinfo m_friendInfo;
    FullScreenPixmap *m_fullScreenPixmap = nullptr;
    QPointer<PersonalDataForm> m_personalDataForm;
    QPointer<FaceForm> m_faceForm;
    bool m_historyOpen = false;
    bool m_maximized = false;
    bool m_historyLayout = false;
    bool m_enterSends = true;
    qint64 m_historyEndTime = 0;
    qint64 m_historyEndMsgId = 0;

    QNetworkAccessManager *m_network = nullptr;
    QHash<QNetworkReply *, ImageDownloadInfo> m_downloads;
    int m_downloadTimeoutMs = 15000;
    // Client ids of the messages this window sent and the service has not
    // answered yet.
    std::set<std::string> m_sentIds;
    // Client ids of every message this window sent and showed at the send:
    // the conversation's read brings them back (with the service's id the
    // copy shown at the send never had) and they are not shown again.
    std::set<std::string> m_ownSends;
    // The conversation's read: asked and not answered, answered; the
    // messages that came meanwhile; the service's ids of the messages the
    // view shows.
    bool m_reading = false;
    bool m_conversationShown = false;
    std::vector<nim::IMMessage> m_waitingForRead;
    std::set<int64_t> m_shownIds;
};
