/*
 * Sets up the designer form as a frameless popup, translucent where the desktop composites, and
 * forwards its two buttons' clicks as signal_top and signal_bottom.
 */
#include "ClassroomDialog/MicListDo.h"

#include "ui_MicListDo.h"
#include "CustomControls/DesktopCompositing.h"

#include <QPushButton>

MicListDo::MicListDo(QWidget *parent)
    : BaseWidget(parent),
      ui(new Ui::MicListDo)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setTranslucentIfComposited(this);
    connect(ui->pushButton_bottom, &QPushButton::clicked, this, &MicListDo::signal_bottom);
    connect(ui->pushButton_top, &QPushButton::clicked, this, &MicListDo::signal_top);
}

MicListDo::~MicListDo()
{
    delete ui;
}
