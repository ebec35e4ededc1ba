/*
 * Builds the sign-in tip as a frameless tool window of fixed 126×48 pixels, translucent where the
 * desktop composites.
 */
#include "Form/SignTip.h"
#include "ui_SignTip.h"
#include "CustomControls/DesktopCompositing.h"

SignTip::SignTip(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::SignTip>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::Tool);
    setTranslucentIfComposited(this);
    setFixedSize(126, 48);
}

SignTip::~SignTip() = default;
