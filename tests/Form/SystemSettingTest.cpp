/*
 * Checks the system settings dialog as a whole: the form as built, the round trip of each option
 * between the store and its controls, the close sequence, and the tab buttons with their mirrored
 * scroll bar. Each test loads a store, builds a dialog, acts through named children and reads with
 * saved() what the close wrote; autostartEntry() names the desktop session file the
 * start-with-session box governs at close. The directory picker is swapped through the static
 * setDirectoryPicker and reset afterwards, and folder opening is observed through FileUrlRecorder.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/SoundsTestShow.h"
#include "Form/SystemSetting.h"
#include "InformationHanding/SystemInformation.h"
#include "SystemSettingTestSupport.h"

namespace {

// A file that cannot be opened reads as an empty string, which then fails the startsWith check
// that uses it.
QString readFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class SystemSettingTest : public SystemSettingFixture
{
};

TEST_F(SystemSettingTest, FormAsBuilt)
{
    SystemSetting dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("SystemSetting"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("系统设置"));
    // Size, minimum and maximum are all equal, so the dialog cannot be resized.
    EXPECT_EQ(dialog.size(), QSize(698, 520));
    EXPECT_EQ(dialog.minimumSize(), QSize(698, 520));
    EXPECT_EQ(dialog.maximumSize(), QSize(698, 520));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(child<QWidget>(dialog, "widget_top")->styleSheet(),
              QStringLiteral("QWidget#widget_top{background:#b72712;border-top-left-radius:4px;"
                             "border-top-right-radius:4px;}"));
    EXPECT_EQ(child<QLabel>(dialog, "label_17")->text(), QStringLiteral("系统设置"));
    EXPECT_FALSE(child<QLabel>(dialog, "label_16")->pixmap(Qt::ReturnByValue).isNull());

    // The five tab buttons in page order; only the first starts checked.
    const char *tabs[] = {"radioButton_login", "radioButton_mainSetting", "radioButton_sounds",
                          "radioButton_document", "radioButton_update"};
    const QString texts[] = {QStringLiteral("      常规"), QStringLiteral("      主面板"), QStringLiteral("      音频"),
                             QStringLiteral("      文件"), QStringLiteral("      更新")};
    for (int i = 0; i < 5; ++i) {
        auto *tab = child<QRadioButton>(dialog, tabs[i]);
        EXPECT_EQ(tab->text(), texts[i]);
        EXPECT_EQ(tab->size(), QSize(157, 54));
        EXPECT_EQ(tab->isChecked(), i == 0);
    }

    auto *area = child<QScrollArea>(dialog, "scrollArea");
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(area->widgetResizable());
    EXPECT_EQ(area->widget()->objectName(), QStringLiteral("scrollAreaWidgetContents"));
    // Contents at least 1500 px tall make the area scroll, which the tab test relies on.
    EXPECT_GE(area->widget()->minimumHeight(), 1500);
    // The area's own bars are turned off; this separate narrow bar is the one the user sees.
    EXPECT_EQ(child<QScrollBar>(dialog, "verticalScrollBar")->maximumWidth(), 8);

    for (const char *name : {"horizontalSlider_mic", "horizontalSlider_speaker"}) {
        auto *slider = child<QSlider>(dialog, name);
        EXPECT_EQ(slider->minimum(), 0) << name;
        EXPECT_EQ(slider->maximum(), 100) << name;
        EXPECT_EQ(slider->width(), 223);
    }
    for (const char *name : {"comboBox_mic", "comboBox_speaker"}) {
        auto *box = child<QComboBox>(dialog, name);
        EXPECT_FALSE(box->isEditable());
        // Each popup is a list widget sharing the box's model and drawn by a NoFocusDelegate whose
        // parent is the dialog.
        auto *list = qobject_cast<QListWidget *>(box->view());
        ASSERT_TRUE(list) << name;
        EXPECT_EQ(box->model(), list->model());
        EXPECT_TRUE(qobject_cast<NoFocusDelegate *>(list->itemDelegate()));
        EXPECT_EQ(list->itemDelegate()->parent(), &dialog);
    }
    EXPECT_EQ(child<QComboBox>(dialog, "comboBox_speaker")->focusPolicy(), Qt::NoFocus);
    for (const char *name : {"widget_Microphone", "widget_Speaker"})
        EXPECT_EQ(child<SoundsTestShow>(dialog, name)->size(), QSize(184, 13));
    EXPECT_EQ(child<QPushButton>(dialog, "pushButton_openFile")->text(), QStringLiteral("打开文件"));
    EXPECT_EQ(child<QPushButton>(dialog, "pushButton_selectDir")->text(), QStringLiteral("更改目录"));

    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    // Escape does not close it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
}

// Every option of the table shows its stored value, the form's own initial
// states never show, and the close stores each control's state.
TEST_F(SystemSettingTest, OptionsRoundTrip)
{
    // One pass stores every option on and one off; RemerberPassword stays true in both so the
    // auto-login box stays enabled and can be clicked.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "stored on" : "stored off");
        const QString v = on ? QStringLiteral("true") : QStringLiteral("false");
        const QString dir = path(on ? QStringLiteral("records") : QStringLiteral("other dir"));
        loadIni(QStringLiteral("[General]\nSelfStart=%1\nSelfLogin=%1\nRemerberPassword=true\nOnPop=%1\nIsExit=%1\n"
                               "UpadateWay=%1\nIsSelfSetMicVolume=%1\nIsSelfSetSpeakerVolume=%1\n"
                               "RecordingSavePath=%2\n")
                    .arg(v, dir));
        // Device lists are given so the close has names to store as SpeakerList and VideoList.
        m_audio->speakers = QStringList{QStringLiteral("S1")};
        m_audio->cameras = QStringList{QStringLiteral("Cam A"), QStringLiteral("Cam B")};

        SystemSetting dialog;
        QSignalSpy mainTop(&dialog, &SystemSetting::signal_mainTop);
        auto *selfStart = child<QCheckBox>(dialog, "checkBox_selfStart");
        auto *selfLogin = child<QCheckBox>(dialog, "checkBox_selfLogin");
        auto *pop = child<QCheckBox>(dialog, "checkBox_pop");
        auto *exit = child<QRadioButton>(dialog, "radioButton_exit");
        auto *noExit = child<QRadioButton>(dialog, "radioButton_NoExit");
        auto *install = child<QRadioButton>(dialog, "radioButton_updateSelfInstall");
        auto *noUpdate = child<QRadioButton>(dialog, "radioButton_NoUpdate");
        auto *micAuto = child<QCheckBox>(dialog, "checkBox_MicSelfSounds");
        auto *speakerAuto = child<QCheckBox>(dialog, "checkBox_SpeakSelfSounds");
        auto *address = child<QLineEdit>(dialog, "lineEdit_saveAddress");
        EXPECT_EQ(selfStart->isChecked(), on);
        EXPECT_EQ(selfLogin->isChecked(), on);
        EXPECT_EQ(pop->isChecked(), on);
        // Each boolean drives a pair of radio buttons, so the partner shows the opposite.
        EXPECT_EQ(exit->isChecked(), on);
        EXPECT_EQ(noExit->isChecked(), !on);
        EXPECT_EQ(install->isChecked(), on);
        EXPECT_EQ(noUpdate->isChecked(), !on);
        EXPECT_EQ(micAuto->isChecked(), on);
        EXPECT_EQ(speakerAuto->isChecked(), on);
        EXPECT_EQ(address->text(), dir);
        dialog.show();

        // The user turns every option over (the automatic boxes save at once).
        selfStart->click();
        selfLogin->click();
        pop->click();
        (on ? noExit : exit)->click();
        (on ? noUpdate : install)->click();
        micAuto->click();
        speakerAuto->click();
        const QString typed = path(QStringLiteral("录音 目录"));
        address->setText(typed);
        // Removed so every value checked below comes from the close and not from the store loaded
        // above.
        ASSERT_TRUE(QFile::remove(path(QStringLiteral("systemSetting.ini"))));

        child<QPushButton>(dialog, "pushButton_close")->click();
        EXPECT_FALSE(dialog.isVisible());
        for (const char *key : {"SelfStart", "SelfLogin", "OnPop", "IsExit", "UpadateWay", "IsSelfSetMicVolume",
                                "IsSelfSetSpeakerVolume"})
            EXPECT_EQ(saved(QLatin1String(key)).toBool(), !on) << key;
        EXPECT_EQ(saved(QStringLiteral("RemerberPassword")).toBool(), true);
        EXPECT_EQ(saved(QStringLiteral("RecordingSavePath")).toString(), typed);
        EXPECT_EQ(saved(QStringLiteral("SpeakerList")).toStringList(), QStringList{QStringLiteral("S1")});
        EXPECT_EQ(saved(QStringLiteral("VideoList")).toStringList(), m_audio->cameras);
        // The close emits signal_mainTop once, carrying the flipped state, !on here.
        ASSERT_EQ(mainTop.size(), 1);
        EXPECT_EQ(mainTop.at(0).at(0).toBool(), !on);

        // Start with the desktop session follows the box.
        if (on) {
            EXPECT_FALSE(QFile::exists(autostartEntry()));
        } else {
            const QString entry = readFile(autostartEntry());
            EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
            EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"%1\"\n").arg(QCoreApplication::applicationFilePath())))
                << entry.toStdString();
        }
    }
}

TEST_F(SystemSettingTest, OpeningAndClosingUnchangedRewritesEverything)
{
    // Keys the dialog has no control for, such as Port and Hide, must survive a close unchanged
    // beside the ones it rewrites.
    loadIni(QStringLiteral("[General]\nSelfStart=true\nMicrophoneList=M9\nPort=7001\nHide=true\n"));
    {
        SystemSetting dialog;
        child<QPushButton>(dialog, "pushButton_close")->click();
    }
    // A stored SelfStart makes the close write the autostart entry even though nothing changed.
    EXPECT_TRUE(QFile::exists(autostartEntry()));
    EXPECT_TRUE(saved(QStringLiteral("SelfStart")).toBool());
    EXPECT_EQ(saved(QStringLiteral("MicrophoneList")).toStringList(), QStringList{QStringLiteral("M9")});
    EXPECT_EQ(saved(QStringLiteral("Port")).toInt(), 7001);
    EXPECT_TRUE(saved(QStringLiteral("Hide")).toBool());
    // A fresh store: every box clear, the default radio buttons, the
    // working directory as the recording path; the entry goes at close.
    loadIni(QString());
    SystemSetting dialog;
    EXPECT_FALSE(child<QCheckBox>(dialog, "checkBox_selfStart")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "radioButton_NoExit")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(dialog, "radioButton_NoUpdate")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dialog, "lineEdit_saveAddress")->text(), QDir::currentPath());
    child<QPushButton>(dialog, "pushButton_close")->click();
    EXPECT_FALSE(QFile::exists(autostartEntry()));
    EXPECT_FALSE(saved(QStringLiteral("SelfStart")).toBool());
}

TEST_F(SystemSettingTest, TheCloseButtonEndsTheModalRun)
{
    SystemSetting dialog;
    // A zero-delay timer fires only once exec has started its event loop, so the click happens
    // inside the modal run.
    QTimer::singleShot(0, &dialog, [&] { child<QPushButton>(dialog, "pushButton_close")->click(); });
    // Should the close fail to end the run, the guard ends it and the
    // checks below fail.
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(42); });
    // The close button ends exec with Rejected; the guard would give 42 instead.
    EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("systemSetting.ini"))));
}

TEST_F(SystemSettingTest, AutoLoginNeedsARememberedPassword)
{
    struct Row {
        bool remember, selfLogin, enabled;
    };
    // The box is disabled only when neither remember-password nor auto-login is stored; its stored
    // state is saved back as it was in every row.
    const Row rows[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
    for (const Row &r : rows) {
        loadIni(QStringLiteral("[General]\nRemerberPassword=%1\nSelfLogin=%2\n")
                    .arg(r.remember ? "true" : "false", r.selfLogin ? "true" : "false"));
        SystemSetting dialog;
        auto *box = child<QCheckBox>(dialog, "checkBox_selfLogin");
        EXPECT_EQ(box->isEnabled(), r.enabled) << r.remember << r.selfLogin;
        EXPECT_EQ(box->isChecked(), r.selfLogin);
        child<QPushButton>(dialog, "pushButton_close")->click();
        EXPECT_EQ(saved(QStringLiteral("SelfLogin")).toBool(), r.selfLogin);
    }
}

TEST_F(SystemSettingTest, TabsScrollToTheirPagesAndTheMirrorFollows)
{
    SystemSetting dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
    // The scroll area's own vertical bar, which the separate bar must copy in range and value.
    auto *area = child<QScrollArea>(dialog, "scrollArea")->verticalScrollBar();
    auto *mirror = child<QScrollBar>(dialog, "verticalScrollBar");
    ASSERT_GT(area->maximum(), 0);
    EXPECT_EQ(mirror->minimum(), area->minimum());
    EXPECT_EQ(mirror->maximum(), area->maximum());

    struct Tab {
        const char *button, *page;
    };
    // Pages are visited out of order so the clicks must scroll both down and up.
    const Tab tabs[] = {{"radioButton_sounds", "widget_sounds"}, {"radioButton_document", "widget_document"},
                        {"radioButton_mainSetting", "widget_mainFormSetting"}, {"radioButton_update", "widget_update"},
                        {"radioButton_login", "widget_login"}};
    for (const Tab &t : tabs) {
        auto *button = child<QRadioButton>(dialog, t.button);
        const int y = child<QWidget>(dialog, t.page)->y();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked()) << t.button;
        // A tab scrolls to 38 px above its page's top, clamped to the range: a page at y 400
        // scrolls to 362, a page at y 20 to 0.
        EXPECT_EQ(area->value(), qBound(0, y - 38, area->maximum())) << t.button;
        EXPECT_EQ(mirror->value(), area->value()) << t.button;
    }
    // With less content below it, the last page stops where the content ends.
    QWidget *contents = child<QScrollArea>(dialog, "scrollArea")->widget();
    // Dropping the minimum height shrinks the range until the last page's target lies past the
    // end, so the clamp to the maximum is what shows.
    contents->setMinimumHeight(0);
    const int updateY = child<QWidget>(dialog, "widget_update")->y();
    ASSERT_TRUE(waitFor([&] { return area->maximum() < updateY - 38; }));
    EXPECT_EQ(mirror->maximum(), area->maximum());
    child<QRadioButton>(dialog, "radioButton_login")->click();
    child<QRadioButton>(dialog, "radioButton_update")->click();
    EXPECT_EQ(area->value(), area->maximum());
    EXPECT_EQ(mirror->value(), area->maximum());

    // Both ways, one change signal per change on each bar; the tab stays.
    QSignalSpy areaSpy(area, &QScrollBar::valueChanged);
    QSignalSpy mirrorSpy(mirror, &QScrollBar::valueChanged);
    // Setting either bar moves the other once without echoing back: 120 and then 200 raise one
    // signal on each bar each, and the repeated 200 raises none, so each spy holds two.
    mirror->setValue(120);
    EXPECT_EQ(area->value(), 120);
    area->setValue(200);
    EXPECT_EQ(mirror->value(), 200);
    mirror->setValue(200); // already there: nothing signals
    EXPECT_EQ(areaSpy.size(), 2);
    EXPECT_EQ(mirrorSpy.size(), 2);
    // Scrolling through the bars leaves the checked tab alone.
    EXPECT_TRUE(child<QRadioButton>(dialog, "radioButton_update")->isChecked());

    // A range change reaches the mirror.
    contents->setMinimumHeight(2400);
    // Layout runs through the event loop, so the test waits for the new range.
    ASSERT_TRUE(waitFor([&] { return area->maximum() > 1500; }));
    EXPECT_EQ(mirror->maximum(), area->maximum());
    mirror->setValue(mirror->maximum());
    EXPECT_EQ(area->value(), area->maximum());
}

TEST_F(SystemSettingTest, FolderPickerFromHomeAndCancelChangesNothing)
{
    struct Call {
        QWidget *parent;
        QString caption, start;
        int options;
    };
    QList<Call> calls;
    QString answer = path(QStringLiteral("chosen"));
    // Replaces the folder dialog with a recorder that returns answer; the picker is static, so it
    // is reset at the end to keep later tests on the default.
    SystemSetting::setDirectoryPicker([&](QWidget *parent, const QString &caption, const QString &start, int options) {
        calls.append({parent, caption, start, options});
        return answer;
    });
    loadIni(QStringLiteral("[General]\nRecordingSavePath=/old/place\n"));
    SystemSetting dialog;
    auto *address = child<QLineEdit>(dialog, "lineEdit_saveAddress");
    child<QPushButton>(dialog, "pushButton_selectDir")->click();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].parent, &dialog);
    EXPECT_EQ(calls[0].caption, QStringLiteral("Open Directory"));
    // The picker always starts at the home directory, not at the stored path, with folders only
    // and symlinks left unresolved.
    EXPECT_EQ(calls[0].start, QDir::homePath());
    EXPECT_EQ(calls[0].options, int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
    EXPECT_EQ(address->text(), answer);
    // Nothing is stored before the close.
    EXPECT_EQ(saved(QStringLiteral("RecordingSavePath")).toString(), QStringLiteral("/old/place"));

    // An empty answer, as from a cancel, leaves the text as it was.
    answer.clear();
    child<QPushButton>(dialog, "pushButton_selectDir")->click();
    EXPECT_EQ(calls.size(), 2);
    EXPECT_EQ(address->text(), path(QStringLiteral("chosen")));
    SystemSetting::setDirectoryPicker({});
}

TEST_F(SystemSettingTest, OpenFileOpensExistingFoldersOnly)
{
    FileUrlRecorder recorder;
    // A name with a space and a # checks that the URL is built from the local path, so the # is
    // not read as a fragment.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("rec dir#1"))));
    QFile file(path(QStringLiteral("launcher.desktop")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    SystemSetting dialog;
    auto *address = child<QLineEdit>(dialog, "lineEdit_saveAddress");
    auto *open = child<QPushButton>(dialog, "pushButton_openFile");

    address->setText(path(QStringLiteral("rec dir#1")));
    open->click();
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(path(QStringLiteral("rec dir#1"))));
    EXPECT_EQ(recorder.urls[0].toLocalFile(), path(QStringLiteral("rec dir#1")));

    // A file, a missing path, an empty text and a path that is not a folder each open nothing.
    for (const QString &text : {path(QStringLiteral("launcher.desktop")), path(QStringLiteral("missing")), QString(),
                                QStringLiteral("/bin/sh")}) {
        address->setText(text);
        open->click();
    }
    EXPECT_EQ(recorder.urls.size(), 1);
}

TEST_F(SystemSettingTest, BadStoredValuesOpenAndCloseCleanly)
{
    // 2000 long names in which each appears twice, since i % 1000 repeats.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many << QStringLiteral("Microphone %1 ").arg(i % 1000) + QString(200, QLatin1Char('x'));
    m_audio->mics = many;
    m_audio->speakers = many;
    // Three malformed stores: values that are not booleans or are empty, text with no section and
    // with control bytes, and a device name with no match; each must open, list every device and
    // close.
    for (const QString &ini : {QStringLiteral("[General]\nSelfLogin=maybe\nOnPop=2\nIsExit=\nRecordingSavePath=rel/dir\n"),
                               QStringLiteral("garbage without a section\n\x01\x02"),
                               QStringLiteral("[General]\nMicDevice=@Invalid()\nRecordingSavePath=/no/such/folder\n")}) {
        loadIni(ini);
        SystemSetting dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kEventDeadlineMs));
        EXPECT_EQ(child<QComboBox>(dialog, "comboBox_mic")->count(), many.size());
        child<QPushButton>(dialog, "pushButton_close")->click();
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("systemSetting.ini"))));
        // No stored name matches, so the box falls back to index 0 and its first name is saved.
        EXPECT_EQ(saved(QStringLiteral("MicDevice")).toString(), many.first());
    }
    // Only the last store reaches this check: a folder that does not exist is stored as given.
    EXPECT_EQ(saved(QStringLiteral("RecordingSavePath")).toString(), QStringLiteral("/no/such/folder"));
}

} // namespace
