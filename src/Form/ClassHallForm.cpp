#include "Form/ClassHallForm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "CommunicationWithServer/UserSelf.h"

ClassHallForm::ClassHallForm(ClientProtocol::ClassroomIdentify classroom, QWidget *parent)
    : QWidget(parent)
    , m_classroom(std::move(classroom))
    , m_title(new QLabel(this))
    , m_close(new QPushButton(QStringLiteral("关闭"), this))
{
    setObjectName(QStringLiteral("ClassHallForm"));
    setWindowTitle(m_classroom.CourseName);
    resize(640, 400);
    m_title->setObjectName(QStringLiteral("label_title"));
    // Course and class names come from the server: plain text only.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setText(m_classroom.CourseName + QStringLiteral("  ") + m_classroom.ClassName + QStringLiteral("班"));
    m_close->setObjectName(QStringLiteral("pushButton_close"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_close);
    // Connected by hand: the name-based connection needs a form.
    connect(m_close, &QPushButton::clicked, this, &ClassHallForm::on_pushButton_close_clicked);
    if (const std::shared_ptr<UserSelf> self = UserSelf::instance())
        connect(self.get(), &UserSelf::signal_closeClassHall, this, &ClassHallForm::on_pushButton_close_clicked);
}

ClassHallForm::~ClassHallForm()
{
    if (const std::shared_ptr<UserSelf> self = UserSelf::instance())
        self->RequestEnterLessonV2(m_classroom, 0);
}

void ClassHallForm::on_pushButton_close_clicked()
{
    emit signal_close();
}
