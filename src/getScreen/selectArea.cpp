#include "getScreen/selectArea.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"

selectArea::selectArea(const QRect &screen, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择共享区域"));
    auto *form = new QFormLayout(this);
    auto spin = [this](int value) {
        auto *s = new QSpinBox(this);
        s->setRange(-100000, 100000);
        s->setValue(value);
        return s;
    };
    m_x = spin(screen.x());
    m_y = spin(screen.y());
    m_w = spin(screen.width());
    m_h = spin(screen.height());
    form->addRow(QStringLiteral("X"), m_x);
    form->addRow(QStringLiteral("Y"), m_y);
    form->addRow(QStringLiteral("宽"), m_w);
    form->addRow(QStringLiteral("高"), m_h);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &selectArea::slot_OK);
    connect(buttons, &QDialogButtonBox::rejected, this, &selectArea::slot_closeSelectArea);
    show();
}

void selectArea::setArea(const QRect &area)
{
    m_x->setValue(area.x());
    m_y->setValue(area.y());
    m_w->setValue(area.width());
    m_h->setValue(area.height());
}

void selectArea::slot_OK()
{
    hide();
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetRole(1);
    kit->SetVideoSending(true);
    const std::string channel = kit->GetChannel();
    kit->LoginChannel(channel.c_str(), 1);
    // Negative values travel as their unsigned bit patterns; the capture
    // thread reads them back as signed.
    emit signal_sendPos(uint(m_x->value()), uint(m_y->value()), uint(m_w->value()), uint(m_h->value()));
}

void selectArea::slot_closeSelectArea()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    hide();
    emit signal_cancal(false);
    deleteLater();
}
