#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
namespace Ui {
class FaceItemsWidget;
}

// The grid of the 54 emoticon buttons: 6 rows of 9, each button's id in the
// group its index in the tables. A click reports the emoticon's resource
// path.
class FaceItemsWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumns = 9;

    explicit FaceItemsWidget(QWidget *parent = nullptr);
    ~FaceItemsWidget() override;

    // The resource paths of the 54 emoticons, in grid order.
    static QStringList facePaths();

    const QStringList &paths() const { return m_paths; }
    const QStringList &codes() const { return m_codes; }
    QButtonGroup *buttonGroup() const { return m_group; }

signals:
    void signal_senderImagePath(QString path);

public slots:
    void slot_buttonClicked(QAbstractButton *button);

private:
    void initFaceList();
    void initFaceGrid();

    Ui::FaceItemsWidget *ui;
    QButtonGroup *m_group;
    QStringList m_paths;
    QStringList m_codes;
};
