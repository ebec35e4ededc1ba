/*
 * Plays the looping joining animation on the form's label; the movie has no parent, so the
 * destructor deletes it along with the form struct.
 */
#include "Form/JoiningWidget.h"

#include <QMovie>

#include "ui_JoiningWidget.h"

JoiningWidget::JoiningWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::JoiningWidget)
    , m_movie(new QMovie(QStringLiteral(":/ClassStatus/Resources/ClassHall/ClassStatus/joining.gif")))
{
    ui->setupUi(this);
    ui->label->setMovie(m_movie);
    m_movie->start();
}

JoiningWidget::~JoiningWidget()
{
    delete ui;
    delete m_movie;
}
