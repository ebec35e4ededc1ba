#include "Form/MsgVeirfy.h"

MsgVeirfy::MsgVeirfy(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MsgVeirfy"));
    setWindowTitle(QStringLiteral("消息盒子"));
    hide();
}

MsgVeirfy::~MsgVeirfy() = default;
