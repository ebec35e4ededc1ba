#pragma once

#include <memory>

#include <QtGlobal>

#include "CustomControls/myDialog.h"

namespace Ui {
class VideoForm;
}

// The floating window of the teacher's camera. The lesson window keeps one
// while the camera runs; deleting it stops the camera.
class VideoForm : public myDialog
{
    Q_OBJECT
public:
    // The owner is the lesson window (not owned); without a parent the
    // window is top-level.
    explicit VideoForm(QWidget *owner, QWidget *parent = nullptr);
    ~VideoForm() override;

    QWidget *owner() const { return m_owner; }
    qint64 userId() const { return m_userId; }

private:
    QWidget *m_owner;
    qint64 m_userId;
    std::unique_ptr<Ui::VideoForm> ui;
};
