#pragma once

#include <memory>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class ScantronSetting;
}

// The answer-sheet dialog: a question with three choices is written on the
// first page, started, and the votes per choice are shown. It sends and
// receives nothing; the votes are fixed when the dialog is built.
class ScantronSetting : public BaseDialog
{
    Q_OBJECT
public:
    explicit ScantronSetting(QWidget *parent = nullptr);
    ~ScantronSetting() override;

    // The votes shown for the three choices, out of their sum.
    static constexpr int kVotes[3] = {10, 15, 50};

public slots:
    void slot_changeThemeColor(const QString &color);

private slots:
    void slot_answer();
    void slot_ok();

private:
    void showVotes(bool updatePage);

    std::unique_ptr<Ui::ScantronSetting> ui;
};
