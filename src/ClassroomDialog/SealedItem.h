#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class SealedItem;
}
namespace ClientProtocol {
struct DisableIDUserInfo;
}

// One banned member as a row widget: a tick box, the nickname and the date
// and time the ban began. A press anywhere on the row toggles the box.
class SealedItem : public QWidget
{
    Q_OBJECT
public:
    explicit SealedItem(const ClientProtocol::DisableIDUserInfo &info, QWidget *parent = nullptr);
    ~SealedItem() override;

    qint64 userId() const { return m_userId; }
    bool isChecked() const;

    // "yy.MM.dd" and "hh:mm" of a "yyyy-MM-dd hh:mm:ss" time; empty texts
    // when the time does not parse.
    static QString banDate(const QString &startTime);
    static QString banTime(const QString &startTime);

signals:
    void signal_checkBoxStateChanged(int state);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<Ui::SealedItem> ui;
    qint64 m_userId;
};
