/*
 * Reads the devserver's demo world from JSON into a DemoData: refused versions, classes keyed by
 * id, accounts that refer to those classes, and public courses that protobuf's JSON reader turns
 * into PublicClassInfo messages. Small typed getters throw Fault with a path such as
 * "classes[2].nodes[0]", and fromJson catches it and returns false with that text. Classes are
 * read before accounts, because every class reference in an account must name a class id that has
 * already been read. builtIn puts today's date into the compiled-in JSON and stops the process if
 * that JSON does not load.
 */
#include "DemoData.h"

#include "protocolbuf/Agreement.pb.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <google/protobuf/util/json_util.h>

#include <stdexcept>

// The compiled-in JSON text; builtInJson copies it up to its first NUL byte.
extern const char qxDevserverDemoJson[];

namespace {

// Thrown while reading; turned into the error text by fromJson.
struct Fault : std::runtime_error {
    // The message goes through toStdString here and fromStdString in fromJson, which are both
    // UTF-8, so non-ASCII keys and paths come back unchanged.
    explicit Fault(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Only an absent key counts as missing. An explicit null is passed on and then fails the caller's
// type check.
QJsonValue member(const QJsonObject &o, const QString &where, const char *key, bool required = true)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() && required)
        throw Fault(QStringLiteral("%1: \"%2\" is missing").arg(where, QLatin1String(key)));
    return v;
}

// Optional by default. An absent key gives a null QString, but a key that is present must hold a
// string.
QString text(const QJsonObject &o, const QString &where, const char *key, bool required = false)
{
    const QJsonValue v = member(o, where, key, required);
    if (v.isUndefined())
        return QString();
    if (!v.isString())
        throw Fault(QStringLiteral("%1: \"%2\" is not a text").arg(where, QLatin1String(key)));
    return v.toString();
}

qint64 integer(const QJsonObject &o, const QString &where, const char *key, bool required = true,
               qint64 fallback = 0)
{
    const QJsonValue v = member(o, where, key, required);
    if (v.isUndefined())
        return fallback;
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)))
        throw Fault(QStringLiteral("%1: \"%2\" is not an integer").arg(where, QLatin1String(key)));
    return qint64(d);
}

// Lists are always required.
QJsonArray array(const QJsonObject &o, const QString &where, const char *key)
{
    const QJsonValue v = member(o, where, key);
    if (!v.isArray())
        throw Fault(QStringLiteral("%1: \"%2\" is not a list").arg(where, QLatin1String(key)));
    return v.toArray();
}

QJsonObject object(const QJsonValue &v, const QString &where)
{
    if (!v.isObject())
        throw Fault(QStringLiteral("%1 is not an object").arg(where));
    return v.toObject();
}

// Lists are read in a fixed order: refusedVersions, then classes, then accounts (checked against
// classes), then publicCourses. The first bad entry throws and stops the read.
void readData(const QJsonObject &root, DemoData *out)
{
    const QString top = QStringLiteral("demo data");
    for (const QJsonValue &v : array(root, top, "refusedVersions"))
        out->refusedVersions << v.toString();

    const QJsonArray classes = array(root, top, "classes");
    for (int i = 0; i < classes.size(); ++i) {
        const QString where = QStringLiteral("classes[%1]").arg(i);
        const QJsonObject o = object(classes.at(i), where);
        DemoClass c;
        // Ids are narrowed to int because they key the classes map and DemoClassRef.
        c.id = int(integer(o, where, "id"));
        c.className = text(o, where, "className", true);
        c.courseName = text(o, where, "courseName", true);
        c.briefing = text(o, where, "briefing");
        c.icon = text(o, where, "icon");
        c.freetype = int(integer(o, where, "freetype", false));
        c.chatRoomId = integer(o, where, "chatRoomId");
        c.status = int(integer(o, where, "status", false));
        c.online = int(integer(o, where, "online", false));
        c.teacher = integer(o, where, "teacher");
        c.flowUrl = text(o, where, "flowUrl");
        // The switches block is optional. When it is absent, camera, screenShare, gag and
        // rowOfWheat keep their default 0.
        const QJsonValue sw = o.value(QLatin1String("switches"));
        if (!sw.isUndefined()) {
            const QJsonObject s = object(sw, where + QStringLiteral(".switches"));
            c.camera = int(integer(s, where, "camera", false));
            c.screenShare = int(integer(s, where, "screenShare", false));
            c.gag = int(integer(s, where, "gag", false));
            c.rowOfWheat = int(integer(s, where, "rowOfWheat", false));
        }
        // The nodes list is optional, but if it is present it must be a list.
        if (o.contains(QLatin1String("nodes"))) {
            const QJsonArray nodes = array(o, where, "nodes");
            for (int k = 0; k < nodes.size(); ++k) {
                const QString nw = QStringLiteral("%1.nodes[%2]").arg(where).arg(k);
                const QJsonObject n = object(nodes.at(k), nw);
                c.nodes << DemoNode{int(integer(n, nw, "id")), text(n, nw, "name", true), text(n, nw, "startTime"),
                                    text(n, nw, "endTime")};
            }
        }
        // Duplicate ids are rejected only after the whole entry has been read, so an error inside
        // the entry is reported first.
        if (out->classes.contains(c.id))
            throw Fault(QStringLiteral("%1: class id %2 is listed twice").arg(where).arg(c.id));
        out->classes.insert(c.id, c);
    }

    const QJsonArray accounts = array(root, top, "accounts");
    // Account names seen so far, used to reject a second entry with the same name.
    QSet<QString> names;
    for (int i = 0; i < accounts.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        const QJsonObject o = object(accounts.at(i), where);
        DemoAccount a;
        a.account = text(o, where, "account", true);
        a.password = text(o, where, "password", true);
        a.userid = integer(o, where, "userid");
        a.name = text(o, where, "name");
        a.nickname = text(o, where, "nickname");
        a.mail = text(o, where, "mail");
        a.mobile = text(o, where, "mobile");
        a.qq = text(o, where, "qq");
        a.sex = text(o, where, "sex");
        a.icon = text(o, where, "icon");
        a.zodiac = text(o, where, "zodiac");
        a.dlUrl = text(o, where, "dl_url");
        const QJsonArray refs = array(o, where, "classes");
        for (int k = 0; k < refs.size(); ++k) {
            const QString rw = QStringLiteral("%1.classes[%2]").arg(where).arg(k);
            const QJsonObject r = object(refs.at(k), rw);
            DemoClassRef ref{int(integer(r, rw, "classId")), int(integer(r, rw, "power"))};
            // The reference must name a class id from the classes list read above, otherwise
            // loading fails.
            if (!out->classes.contains(ref.classId))
                throw Fault(QStringLiteral("%1: class %2 is not among \"classes\"").arg(rw).arg(ref.classId));
            a.classes << ref;
        }
        // A required account can still be the empty string, which text accepts; it is caught here
        // together with duplicates.
        if (a.account.isEmpty() || names.contains(a.account))
            throw Fault(QStringLiteral("%1: account \"%2\" is empty or listed twice").arg(where, a.account));
        names.insert(a.account);
        out->accounts << a;
    }

    const QJsonArray courses = array(root, top, "publicCourses");
    for (int i = 0; i < courses.size(); ++i) {
        const QString where = QStringLiteral("publicCourses[%1]").arg(i);
        const QJsonObject o = object(courses.at(i), where);
        auto info = std::make_shared<PublicClassInfo>();
        // The object is written back out as compact JSON and parsed by protobuf, so field names
        // follow protobuf's JSON mapping and the parser's default options decide how unknown
        // fields are handled.
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        const auto status = google::protobuf::util::JsonStringToMessage(
            google::protobuf::StringPiece(json.constData(), std::size_t(json.size())), info.get());
        if (!status.ok())
            throw Fault(QStringLiteral("%1: %2").arg(where, QString::fromStdString(status.ToString())));
        // Catches required fields of the message that the JSON left out.
        if (!info->IsInitialized())
            throw Fault(QStringLiteral("%1: missing %2").arg(where, QString::fromStdString(info->InitializationErrorString())));
        out->publicCourses.push_back(info);
    }
}

} // namespace

// Linear search that returns the first match. The pointer refers into accounts and stays valid
// only while that list is not changed.
const DemoAccount *DemoData::findAccount(const QString &account) const
{
    for (const DemoAccount &a : accounts)
        if (a.account == account)
            return &a;
    return nullptr;
}

// Same linear first-match search, by userid.
const DemoAccount *DemoData::findUser(qint64 userid) const
{
    for (const DemoAccount &a : accounts)
        if (a.userid == userid)
            return &a;
    return nullptr;
}

bool DemoData::fromJson(const QByteArray &json, DemoData *out, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("not JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the top level is not an object");
        return false;
    }
    // Everything is read into a local DemoData first, so out is assigned only after a full success
    // and is left as it was on any failure.
    DemoData data;
    try {
        readData(doc.object(), &data);
    } catch (const Fault &f) {
        if (error)
            *error = QString::fromStdString(f.what());
        return false;
    }
    *out = std::move(data);
    return true;
}

// A file that cannot be opened is reported with its path. Everything else is left to fromJson.
bool DemoData::load(const QString &path, DemoData *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return fromJson(file.readAll(), out, error);
}

QByteArray DemoData::builtInJson()
{
    return QByteArray(qxDevserverDemoJson);
}

DemoData DemoData::builtIn()
{
    DemoData data;
    QString error;
    // Each demo class has a lesson on the day the server runs.
    QByteArray json = builtInJson();
    // Each "@TODAY@" is replaced with the local date in yyyy-MM-dd form before parsing, so the
    // lesson times fall on the day of the run.
    json.replace("@TODAY@", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    if (!fromJson(json, &data, &error))
        qFatal("qxdevserver: the compiled-in demo data is broken: %s", qPrintable(error));
    return data;
}

QString passwordDigest(const QString &password)
{
    // MD5 gives 16 bytes, which Base64 turns into 24 characters ending in "=="; the loop strips
    // those to leave 22 characters.
    QByteArray b64 = QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toBase64();
    while (b64.endsWith('='))
        b64.chop(1);
    return QString::fromLatin1(b64);
}
