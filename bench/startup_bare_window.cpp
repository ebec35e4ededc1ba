// The baseline of bench_startup: a Qt widgets program linked to nothing else,
// showing one window and quitting on the first turn of its event loop. The
// window shows the login window's own texts, so that the baseline draws the
// same script with the same system font (a CJK font is large, and its pages
// count in both programs alike); with --child-empty it shows an empty window,
// for reference.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    const bool empty = argc > 1 && std::strcmp(argv[1], "--child-empty") == 0;
    auto *layout = new QVBoxLayout(&window);
    for (const char *text : {"登录", "记住密码", "自动登录", "注册账号", "找回密码", "正在登录...", "账号或密码错误"})
        if (!empty)
            layout->addWidget(new QLabel(QString::fromUtf8(text)));
    window.resize(400, 300);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
