/*
 * Builds the emoticon panel from one static table of name and code pairs. The names become
 * resource paths and the codes a parallel list. Each entry also gets a button, placed in a
 * 9-column grid and added to a button group with its table index as id. A click arrives through
 * the group, is mapped back to that index and is reported as the matching resource path. Paths,
 * codes and ids stay aligned because all three are built from the same table in the same order.
 */
#include "UiShared/FaceItemsWidget.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>

#include "ui_FaceItemsWidget.h"

namespace {

// One emoticon: name gives the picture file under ":/Face/Resources/Face", and code goes into
// codes().
struct Face {
    const char *name;
    const char *code;
};

// Index order is grid order; "/lh" stands twice, as the codes always had it.
const Face kFaces[] = {
    {"smile", "/wx"},         {"blush", "/lh"},          {"bucktooth", "/bay"},     {"gigle", "/gg"},
    {"long tongue", "/tus"},  {"kiss", "/qq"},           {"blink", "/zhy"},         {"complacent", "/dey"},
    {"cattiness", "/yx"},     {"crying laughter", "/xku"}, {"contempt", "/qsh"},    {"closing eyes", "/biy"},
    {"depressed", "/js"},     {"despitited", "/qn"},     {"focus", "/zhz"},         {"fear", "/hp"},
    {"sweaty", "/lhan"},      {"sad", "/shx"},           {"proud", "/ja"},          {"Throwing kiss", "/fw"},
    {"muzzy", "/fad"},        {"sleepy", "/ksh"},        {"anthomaniac", "/hx"},    {"angry", "/sq"},
    {"uneasy", "/bua"},       {"scared", "/jk"},         {"mask", "/kz"},           {"tearing", "/yl"},
    {"OK", "/ok"},            {"Yeah", "/ww"},           {"clap", "/jzh"},          {"fist", "/qt"},
    {"good", "/hh"},          {"hand", "/sh"},           {"oposed", "/fd"},         {"pray", "/qid"},
    {"apple", "/pg"},         {"beer", "/pj"},           {"cake", "/dg"},           {"coffee", "/kaf"},
    {"rice", "/mif"},         {"bomb", "/zhd"},          {"camera", "/xj"},         {"money", "/jq"},
    {"fire", "/h"},           {"flower", "/mg"},         {"shit", "/bb"},           {"present", "/lw"},
    {"firework", "/lh"},      {"gun", "/shq"},           {"sunny", "/yg"},          {"moon", "/yul"},
    {"unbrella", "/yus"},     {"airplane", "/fj"},
};

} // namespace

FaceItemsWidget::FaceItemsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FaceItemsWidget)
{
    ui->setupUi(this);
    // The group lives with the grid it serves.
    m_group = new QButtonGroup(this);
    // QOverload picks the pointer form of buttonClicked, which is the form this slot takes.
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this, &FaceItemsWidget::slot_buttonClicked);
    // The lists are filled before the grid, because the grid reads m_paths.
    initFaceList();
    initFaceGrid();
}

FaceItemsWidget::~FaceItemsWidget()
{
    delete ui;
}

QStringList FaceItemsWidget::facePaths()
{
    QStringList paths;
    for (const Face &face : kFaces)
        paths << QStringLiteral(":/Face/Resources/Face/%1.jpg").arg(QLatin1String(face.name));
    return paths;
}

void FaceItemsWidget::initFaceList()
{
    m_paths = facePaths();
    for (const Face &face : kFaces)
        m_codes << QLatin1String(face.code);
}

void FaceItemsWidget::initFaceGrid()
{
    // The layout and the buttons are parented to widget_total, so they are freed with it.
    auto *grid = new QGridLayout(ui->widget_total);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < m_paths.size(); ++i) {
        auto *button = new QPushButton(ui->widget_total);
        button->setIcon(QIcon(m_paths.at(i)));
        button->setIconSize(QSize(24, 24));
        // Index 20 lands in row 2, column 2; the last index, 53, lands in row 5, column 8.
        grid->addWidget(button, i / kColumns, i % kColumns);
        // The id equals the index into m_paths, which slot_buttonClicked relies on.
        m_group->addButton(button, i);
    }
}

void FaceItemsWidget::slot_buttonClicked(QAbstractButton *button)
{
    const int id = m_group->id(button);
    // id is -1 for a button that is not in the group; the upper bound keeps at() inside the list.
    if (id < 0 || id >= m_paths.size())
        return;
    emit signal_senderImagePath(m_paths.at(id));
}
