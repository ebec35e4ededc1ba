/*
 * Keeps the camera window's owner and the signed-in user's numeric id, both captured once at
 * construction, and stops the shared camera through the media server when the window is deleted.
 */
#include "Form/VideoForm.h"

#include "ui_VideoForm.h"

#include "AudioVideoFunction/ClassMediaServer.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"

namespace {

// The signed-in user as the kit wrapper knows it; 0 before a login.
qint64 signedInUserId()
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    if (!kit)
        return 0;
    bool ok = false;
    // The kit returns the id as text. Empty or non-numeric text fails toLongLong, and 0 is
    // returned instead.
    const qint64 id = QByteArray::fromStdString(kit->GetUserId()).toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace

VideoForm::VideoForm(QWidget *owner, QWidget *parent)
    : myDialog(parent)
    , m_owner(owner)
    , m_userId(signedInUserId())
    , ui(new Ui::VideoForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
}

VideoForm::~VideoForm()
{
    // Stops the camera whether or not this window started it, because the media server is one
    // shared instance.
    ClassMediaServer::Instance()->CameraStop();
}
