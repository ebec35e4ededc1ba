/*
 * Runs the three-choice answer sheet as a sequence of stacked pages. Pressing answer copies the
 * question and choices from the begin page onto the labels, radio buttons and check boxes of the
 * later pages, then shows the statistics page. Ok moves on to the update page. Both result pages
 * draw the same fixed kVotes through showVotes, which picks its bar and label set by page. The
 * close, cancel and minimise buttons of every page act on the whole dialog.
 */
#include "Form/ScantronSetting.h"
#include "ui_ScantronSetting.h"

#include "CustomControls/Theme.h"

namespace {

// Indices into ui->stackedWidget.
enum Page { kBegin = 0, kSelect = 1, kStatistics = 2, kUpdate = 3 };

} // namespace

// Out-of-class definition of the static array, which pre-C++17 compilers need when kVotes is
// odr-used, as the indexing below does.
constexpr int ScantronSetting::kVotes[3];

ScantronSetting::ScantronSetting(QWidget *parent) : BaseDialog(parent), ui(std::make_unique<Ui::ScantronSetting>())
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(kBegin);
    slot_changeThemeColor(currentThemeColor());

    connect(ui->pushButton_answer, &QPushButton::clicked, this, &ScantronSetting::slot_answer);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &ScantronSetting::slot_ok);
    for (QPushButton *min : {ui->pushButton_min_B, ui->pushButton_min_Sel, ui->pushButton_min_T, ui->pushButton_min_U})
        connect(min, &QPushButton::clicked, this, &QWidget::showMinimized);
    for (QPushButton *close : {ui->pushButton_close_B, ui->pushButton_close_T, ui->pushButton_cancel})
        connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Adding and removing choices and refreshing the counts are not offered:
    // every page holds exactly three choices with fixed votes.
}

ScantronSetting::~ScantronSetting() = default;

void ScantronSetting::slot_changeThemeColor(const QString &color)
{
    // Each page has its own title bar. The selector names each bar's object name, so one style
    // rule matches only that bar and not its children.
    for (QWidget *bar : {ui->widget_top_B, ui->widget_top_Sel, ui->widget_top_T, ui->widget_top_U})
        bar->setStyleSheet(QStringLiteral("QWidget#%1{background:%2;border-top-left-radius:4px;border-top-right-radius:4px;}")
                               .arg(bar->objectName(), color));
}

void ScantronSetting::slot_answer()
{
    const QString question = ui->lineEdit_title->text();
    ui->label_title->setText(question);
    ui->label_title2->setText(question);
    ui->label_title3->setText(question);
    const QString choices[3] = {ui->lineEdit_1->text(), ui->lineEdit_2->text(), ui->lineEdit_3->text()};
    QAbstractButton *radios[3] = {ui->radioButton_choice1, ui->radioButton_choice2, ui->radioButton_choice3};
    QLabel *labels[3] = {ui->label_choice1, ui->label_choice2, ui->label_choice3};
    QAbstractButton *checks[3] = {ui->checkBox1, ui->checkBox2, ui->checkBox3};
    for (int i = 0; i < 3; ++i) {
        radios[i]->setText(choices[i]);
        labels[i]->setText(choices[i]);
        checks[i]->setText(choices[i]);
    }
    showVotes(false);
    ui->stackedWidget->setCurrentIndex(kStatistics);
}

void ScantronSetting::slot_ok()
{
    showVotes(true);
    ui->stackedWidget->setCurrentIndex(kUpdate);
}

void ScantronSetting::showVotes(bool updatePage)
{
    QProgressBar *statBars[3] = {ui->progressBar4, ui->progressBar5, ui->progressBar6};
    QLabel *statCounts[3] = {ui->label_progress4, ui->label_progress5, ui->label_progress6};
    QProgressBar *updBars[3] = {ui->progressBar, ui->progressBar2, ui->progressBar3};
    QLabel *updCounts[3] = {ui->label_progress, ui->label_progress2, ui->label_progress3};
    QProgressBar **bars = updatePage ? updBars : statBars;
    QLabel **counts = updatePage ? updCounts : statCounts;
    // Each bar's range is the vote sum, so with 10, 15 and 50 the bars fill 10/75, 15/75 and 50/75
    // of their length.
    const int total = kVotes[0] + kVotes[1] + kVotes[2];
    for (int i = 0; i < 3; ++i) {
        bars[i]->setRange(0, total);
        bars[i]->setValue(kVotes[i]);
        counts[i]->setText(QStringLiteral("%1票").arg(kVotes[i]));
    }
}
