// One keystroke in the main panel's search box, rows included, over 5,000
// friends, 500 classes and 200 public courses (generated names), against a
// bare QString::contains loop over the same texts and a bare QListWidget
// filled with the same matches. The keystrokes are those of typing "Wang"
// into the empty box; "W" alone matches several hundred rows. Each
// keystroke is timed until the event loop has laid out and painted the
// result. Prints the median keystroke beside the 16 ms target (one frame).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "Agreement.pb.h"
#include "BenchRatio.h"
#include "QuietMainFormIm.h"
#include "CommunicationWithServer/UserSelf.h"
#include "DemoData.h"
#include "DevServer.h"
#include "Form/MainForm.h"
#include "Form/MainFormIm.h"
#include "platform/nim/NimUserDef.h"

namespace {

const int kFriends = 5000;
const int kClasses = 500;
const int kPublicCourses = 200;
// Typed in this order and cycled; the first entry marks a fresh search from the empty box.
const QStringList kKeystrokes{QStringLiteral("W"), QStringLiteral("Wa"), QStringLiteral("Wan"),
                              QStringLiteral("Wang")};


// The family name changes every index and the given name every 20 indices, giving 320 distinct
// names that repeat; i = 21 gives "Wang Fang", and every i with i % 20 == 1 is a Wang, 250 of the
// 5,000 friends.
QString generatedName(int i)
{
    static const char *const family[] = {"Zhang", "Wang", "Li",  "Zhao", "Chen", "Liu", "Yang",
                                         "Huang", "Zhou", "Wu",  "Xu",   "Sun",  "Ma",  "Zhu",
                                         "Hu",    "Guo",  "He",  "Lin",  "Luo",  "Gao"};
    static const char *const given[] = {"Wei", "Fang", "Na", "Min", "Jing", "Lei", "Qiang", "Jun",
                                        "Yan", "Jie",  "Tao", "Ming", "Chao", "Xia", "Ping", "Gang"};
    return QStringLiteral("%1 %2").arg(QLatin1String(family[i % 20]), QLatin1String(given[(i / 20) % 16]));
}

QString generatedCourse(int i)
{
    static const char *const subject[] = {"Python", "Java", "Web", "English", "Math", "Physics", "Writing", "Art"};
    // Subject cycles every 8 indices, then a fixed word, then the index itself, so every course
    // text differs; i = 9 gives "Java", the word, "9".
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(subject[i % 8])).arg(QStringLiteral("课程")).arg(i);
}

// State shared by all three benchmarks and built once by world(): a private server, a logged-in
// session, the panel and the texts the baselines scan.
struct World {
    // Made the current directory so internet.ini is written inside it; oldDir brings the old one
    // back at the end of main.
    QTemporaryDir dir;
    QString oldDir;
    std::unique_ptr<DevServer> server;
    std::shared_ptr<UserSelf> session;
    QuietMainFormIm im;
    std::unique_ptr<MainForm> form;
    QLineEdit *box = nullptr;
    // The texts the search looks at, for the bare baselines.
    QStringList friendTexts; // account, nick, remark per friend
    QStringList courseTexts;
    QStringList shownFriend; // what a friend row shows
    QStringList shownCourse;
};

// Polls cond while running the event loop in slices of up to 20 ms; returns false once more than
// ms milliseconds have passed with cond still false.
bool waitFor(const std::function<bool()> &cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

DemoData generatedData()
{
    DemoData data = DemoData::builtIn();
    DemoAccount *teacher = nullptr;
    // The last account named "teacher" wins; it receives the generated classes.
    for (DemoAccount &a : data.accounts)
        if (a.account == QLatin1String("teacher"))
            teacher = &a;
    teacher->classes.clear();
    // The teacher's classes are replaced by kClasses generated ones with ids from 50000 and chat
    // room ids from 1000050000; every fourth one (i % 4 == 0) gets 1 in its DemoClassRef.
    for (int i = 0; i < kClasses; ++i) {
        DemoClass c;
        c.id = 50000 + i;
        c.courseName = generatedCourse(i);
        c.className = QString::number(i % 9 + 1);
        c.chatRoomId = 1000050000 + i;
        data.classes.insert(c.id, c);
        teacher->classes << DemoClassRef{c.id, i % 4 == 0 ? 1 : 0};
    }
    // A copy of the first built-in public course is the template for all kPublicCourses generated
    // ones, so publicCourses must not be empty here.
    const PublicClassInfo model = *data.publicCourses.front();
    data.publicCourses.clear();
    for (int i = 0; i < kPublicCourses; ++i) {
        auto info = std::make_shared<PublicClassInfo>(model);
        info->set_id(70000 + i);
        info->set_title(generatedCourse(kClasses + i).toStdString());
        info->set_cover(std::string());
        // Each generated course keeps one course class, copied from the template's first and
        // renumbered.
        PublicCourseClassInfo one = model.courseclass(0);
        one.set_id(80000 + i);
        one.set_chatroomid(1100080000 + i);
        info->clear_courseclass();
        *info->add_courseclass() = one;
        data.publicCourses.push_back(info);
    }
    return data;
}

// Built lazily on the first call and kept for the process: directory, server, ini, session
// connect, login, public courses, then panel and friends, each stage waiting on the one before.
World &world()
{
    static World *w = nullptr;
    if (w)
        return *w;
    w = new World;
    w->oldDir = QDir::currentPath();
    QDir::setCurrent(w->dir.path());
    ClientProtocol::registerMetaTypes();

    w->server = std::make_unique<DevServer>(generatedData());
    w->server->setRecording(false);
    const std::uint16_t port = w->server->start();
    QFile ini(QStringLiteral("internet.ini"));
    ini.open(QIODevice::WriteOnly);
    // Points the ini at the server's freshly started port on the loopback host.
    ini.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\n").arg(port).toUtf8());
    ini.close();

    w->session = std::make_shared<UserSelf>();
    w->session->RegisterCallbacks();
    UserSelf::setInstance(w->session);
    // The client's own signals say when it may log in and when the login is
    // done (the server counting a connection comes before the client can
    // write on it). They may come from the link's thread.
    static std::atomic<bool> connected{false}, loggedIn{false};
    QObject::connect(w->session.get(), &UserSelf::signal_connected, w->session.get(), [] { connected = true; },
                     Qt::DirectConnection);
    QObject::connect(w->session.get(), &UserSelf::Signal_LoginSuccess, w->session.get(), [] { loggedIn = true; },
                     Qt::DirectConnection);
    w->session->StartConnect();
    if (!waitFor([] { return connected.load(); }))
        std::fprintf(stderr, "bench_search: the client did not connect\n");
    ClientProtocol::LoginInformation info;
    info.account = QStringLiteral("teacher");
    info.pswd = QStringLiteral("teacher");
    w->session->RequstLogin(info);
    // Login counts as done only when the session holds all kClasses classrooms, not just on the
    // success signal.
    if (!waitFor([&] { return loggedIn && w->session->allClassrooms().size() == kClasses; }))
        std::fprintf(stderr, "bench_search: the login did not bring %d classes\n", kClasses);
    w->session->RequestPublicCourseClass(w->session->id(), 0, kPublicCourses);
    if (!waitFor([&] { return w->session->searchClassroomList().size() == kPublicCourses; }))
        std::fprintf(stderr, "bench_search: %d public courses did not arrive\n", kPublicCourses);

    // Set before the MainForm is constructed.
    MainFormIm::setInstance(&w->im);
    w->form = std::make_unique<MainForm>();
    w->form->show();
    std::list<std::string> accids;
    std::list<nim::UserNameCard> cards;
    // Friends get accids u100000 to u104999, each with a generated name.
    for (int i = 0; i < kFriends; ++i) {
        const std::string accid = "u" + std::to_string(100000 + i);
        accids.push_back(accid);
        nim::UserNameCard card;
        card.setAccid(accid);
        card.setName(generatedName(i).toStdString());
        // A picture host that refuses at once: every row asks for its picture.
        card.setIcon("http://127.0.0.1:9/" + accid + ".png");
        cards.push_back(card);
    }
    // The friend list and name cards go straight into the form's callback slots, so no network
    // round trip is involved.
    w->form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
    w->form->slot_GetUserNameCardCallBack(cards);
    for (const ClientProtocol::Friendinfo &f : w->form->friendRecords()) {
        // midRef(1) skips the 'u'; accids whose number divides by 3 get a remark, e.g. "u100002"
        // gets "Remark u100002", the rest an empty one.
        const QString remark = (f.accid.midRef(1).toInt() % 3 == 0) ? QStringLiteral("Remark ") + f.accid : QString();
        // Always three entries per friend, which is why the baseline loops walk friendTexts in
        // steps of 3.
        w->friendTexts << f.accid << f.nickname << remark;
    }
    for (const ClientProtocol::ClassroomIdentify &c : w->session->allClassrooms())
        w->courseTexts << c.CourseName;
    for (const ClientProtocol::ClassroomIdentify &c : w->session->searchClassroomList())
        w->courseTexts << c.CourseName;
    std::printf("data: %d friends, %d classes, %d public courses\n", int(w->form->friendRecords().size()),
                int(w->session->allClassrooms().size()), int(w->session->searchClassroomList().size()));
    // Looked up by object name; stays null if the form has no child of that name.
    w->box = w->form->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    QCoreApplication::processEvents();
    return *w;
}

// Milliseconds of each keystroke, by benchmark.
std::map<std::string, std::vector<double>> &samples()
{
    static std::map<std::string, std::vector<double>> s;
    return s;
}

// The query to type next: the empty box before "W", then one more letter.
QString nextQuery(long long i)
{
    // i cycles through the four keystrokes: 0 gives "W", 5 gives "Wa", 7 gives "Wang".
    return kKeystrokes.at(int(i % kKeystrokes.size()));
}

void BM_SearchKeystroke(benchmark::State &state)
{
    World &w = world();
    long long i = 0;
    for (auto _ : state) {
        const QString query = nextQuery(i++);
        // Each cycle starts from an empty box, cleared and settled outside the timed span.
        if (query.size() == 1) {
            state.PauseTiming();
            w.box->clear();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        QElapsedTimer t;
        t.start();
        w.box->setText(query);
        // Deferred deletions, such as the previous rows, are flushed inside the timed span so
        // their cost counts against the keystroke.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // The first letter's samples are kept apart from the later ones, which filter a smaller
        // result.
        samples()[query == kKeystrokes.first() ? "first" : "later"].push_back(t.nsecsElapsed() / 1e6);
        samples()["all"].push_back(t.nsecsElapsed() / 1e6);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareContainsLoop(benchmark::State &state)
{
    World &w = world();
    long long i = 0;
    for (auto _ : state) {
        const QString query = nextQuery(i++);
        QElapsedTimer t;
        t.start();
        int hits = 0;
        // f + 2 < size keeps every read inside a full triple.
        for (int f = 0; f + 2 < w.friendTexts.size(); f += 3)
            hits += w.friendTexts.at(f).contains(query) || w.friendTexts.at(f + 1).contains(query)
                    || w.friendTexts.at(f + 2).contains(query);
        for (const QString &c : qAsConst(w.courseTexts))
            hits += c.contains(query);
        benchmark::DoNotOptimize(hits);
        samples()["contains"].push_back(t.nsecsElapsed() / 1e6);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareListWidgetFill(benchmark::State &state)
{
    World &w = world();
    QListWidget list;
    list.resize(314, 489);
    // Shown so that processEvents below lays out and paints the rows, like the panel.
    list.show();
    long long i = 0;
    for (auto _ : state) {
        const QString query = nextQuery(i++);
        QElapsedTimer t;
        t.start();
        list.clear();
        for (int f = 0; f + 2 < w.friendTexts.size(); f += 3)
            if (w.friendTexts.at(f).contains(query) || w.friendTexts.at(f + 1).contains(query)
                || w.friendTexts.at(f + 2).contains(query))
                list.addItem(w.friendTexts.at(f + 1));
        for (const QString &c : qAsConst(w.courseTexts))
            if (c.contains(query))
                list.addItem(c);
        QCoreApplication::processEvents();
        samples()["listwidget"].push_back(t.nsecsElapsed() / 1e6);
        if (query.size() == 1)
            samples()["listwidget rows"].push_back(list.count());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_BareContainsLoop)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_BareListWidgetFill)->Unit(benchmark::kMillisecond)->Iterations(200);

// Takes a copy to sort; for an even count it picks the upper middle, so {1, 2, 3, 4} gives 3, and
// an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    // Qt sees only the program name; the benchmark flags go to runWithRatios.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // No ratio pairs: the figures come from the samples printed below.
    bench::runWithRatios(argc, argv, {});

    const double ours = median(samples()["all"]);
    std::printf("search keystroke median: %.2f ms (first letter %.2f ms, later %.2f ms); "
                "bare contains loop %.3f ms; bare QListWidget fill of the same matches %.2f ms (%.0f rows for \"W\")\n",
                ours, median(samples()["first"]), median(samples()["later"]), median(samples()["contains"]),
                median(samples()["listwidget"]), median(samples()["listwidget rows"]));
    std::printf("target search_keystroke_median_ms: %.2f (target <= 16.00) %s\n", ours, ours <= 16.0 ? "MET" : "SHORT");
    std::fflush(stdout);

    // The panel and the session go before the application.
    World &w = world();
    // Panel first, then the form's messaging instance, the session's network and the session, then
    // the server, all while the application still exists.
    w.form.reset();
    MainFormIm::setInstance(nullptr);
    w.session->shutdownNetwork();
    UserSelf::setInstance(nullptr);
    w.session.reset();
    w.server->stop();
    QDir::setCurrent(w.oldDir);
    return 0;
}
