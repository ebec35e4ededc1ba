#pragma once

#include <QList>
#include <QWidget>

class QVBoxLayout;

// A collapsible column: the first widget added is the header and always
// shows; the others show or hide together.
class ClassShowWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ClassShowWidget(QWidget *parent = nullptr);
    ~ClassShowWidget() override;

    void addItemWidget(QWidget *widget);
    QList<QWidget *> itemWidgets() const { return m_widgets; }

signals:
    void signal_adjustSize();

public slots:
    // true shows, false hides every widget after the first.
    void slot_clicked(bool show);

private:
    QVBoxLayout *m_layout;
    QList<QWidget *> m_widgets;
};
