#include "getScreen/SelectWindow.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/screen/ScreenSource.h"

SelectWindow::SelectWindow(qxscreen::ScreenSource *source, QWidget *parent)
    : QDialog(parent)
    , m_source(source)
    , m_list(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("选择共享窗口"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    for (const auto &w : m_source->topLevelWindows()) {
        auto *item = new QListWidgetItem(w.second.isEmpty() ? QString::number(w.first) : w.second, m_list);
        item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(w.first));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectWindow::slot_OK);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectWindow::slot_closeSelectWindow);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &SelectWindow::slot_OK);
    show();
}

bool SelectWindow::choose(WId window)
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(Qt::UserRole).toULongLong() == window) {
            m_list->setCurrentRow(i);
            return true;
        }
    return false;
}

void SelectWindow::slot_OK()
{
    QListWidgetItem *item = m_list->currentItem();
    const WId window = item ? WId(item->data(Qt::UserRole).toULongLong()) : 0;
    if (!window || !m_source->windowExists(window) || m_source->isMinimized(window)) {
        slot_closeSelectWindow();
        return;
    }
    hide();
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetRole(1);
    kit->SetVideoSending(true);
    const std::string channel = kit->GetChannel();
    kit->LoginChannel(channel.c_str(), 1);
    emit signal_sendWindow(window);
}

void SelectWindow::slot_closeSelectWindow()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    kit->SetVideoSending(false);
    kit->StopPublish(0);
    hide();
    emit signal_cancal(false);
    deleteLater();
}
