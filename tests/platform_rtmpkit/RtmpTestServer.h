#pragma once

#include <QProcess>
#include <QString>

// A private nginx with the RTMP module, from the tree's config template, on
// a free port of 127.0.0.1, in the foreground as one process (so that a kill
// takes the whole server down).
class RtmpTestServer
{
public:
    RtmpTestServer() = default;
    ~RtmpTestServer();

    // Starts it with its files under prefixDir, on port (0: a free one);
    // empty when it listens, else why it does not run (nginx or its RTMP
    // module missing, ...). With refusePublishing no address may publish.
    QString start(const QString &prefixDir, quint16 port = 0, bool refusePublishing = false);
    // SIGKILL: the server vanishes without a word to its clients.
    void kill();
    void stop();

    quint16 port() const { return m_port; }
    // rtmp://127.0.0.1:<port>/live
    QString url() const;

    // The config template of the tree, filled in.
    static QString config(const QString &templateText, const QString &loadModule, const QString &prefix,
                          const QString &listen, const QString &publishAllow);
    // "load_module ...;" for the installed RTMP module, "" when nginx has it
    // built in; a null string when there is none.
    static QString loadModuleLine();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The tree's nginx config template, or "" when it cannot be read.
QString rtmpConfigTemplate();
