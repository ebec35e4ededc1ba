#pragma once

#include <functional>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class EditPersonalIcon;
}

// The change-avatar dialog: the user picks a picture file and sees it in
// the round head-image label. It stores and sends nothing, and "保存修改"
// does nothing. Nothing in the program opens it; it is built and tested on
// its own.
class EditPersonalIcon : public BaseDialog
{
    Q_OBJECT
public:
    // Asks the user for a picture file; an empty text when none was chosen.
    using FilePicker = std::function<QString(QWidget *parent)>;
    // Tells the user something (title, text) and waits for the answer.
    using Notice = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    explicit EditPersonalIcon(QWidget *parent = nullptr);
    ~EditPersonalIcon() override;

    // Replace the file dialog and the information box (tests, other desktops).
    void setFilePicker(FilePicker picker);
    void setNotice(Notice notice);

    // Pictures declared larger than this on either side are not decoded.
    static constexpr int kMaxPictureSide = 8192;

public slots:
    void slot_changeThemeColor(QString color);
    void slot_openFile();

private:
    Ui::EditPersonalIcon *ui;
    FilePicker m_picker;
    Notice m_notice;
};
