#pragma once

// The demo world's head pictures and its service notice.
//
// Every demo account (of the account service and of the IM service) and
// every demo class gets a picture of its own colour, made here at start-up
// and kept by the IM service's file host, which serves it over HTTP on
// 127.0.0.1; the demo records are then pointed at those addresses, since
// the file host's port is known only once it runs. The notice is one system
// message of type 100 from the service account to each demo user, kept for
// that user's first sign-in of the run.

#include <QColor>
#include <QMap>
#include <QString>

struct DemoData;

namespace nim {
class NimService;
}

class DemoHeads
{
public:
    // The IM account of the service's own notices: the one that
    // "serviceAccounts" in internet.ini names (scripts/run.sh writes it).
    static const char *serviceAccount();

    // The colour of the picture made for an IM account or a user id as text,
    // or for a class ("class:" + id).
    static QColor colourOf(const QString &key);

    // Starts the service's file host, stores the pictures and sets the
    // addresses: the accounts' and classes' "icon" in data, the IM cards'
    // icons and the chat-room members' avatars. False with a reason.
    static bool install(DemoData *data, nim::NimService &service, QString *error);

    // Queues the notice for every demo account of data that has an IM card.
    // Its picture is the service account's head (install first).
    static void queueNotices(const DemoData &data, nim::NimService &service);

    // The notice's text.
    static QString noticeText();
};
