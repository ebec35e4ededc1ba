#pragma once

#include <QWidget>

// A 198×198 card for a person the user may add: a round head picture, an
// account line, a nickname line and a "加好友" button. It has no behaviour of
// its own. Nothing in the program makes one; it is built and tested on its
// own.
class AddItem : public QWidget
{
    Q_OBJECT
public:
    explicit AddItem(QWidget *parent = nullptr);
    ~AddItem() override;
};
