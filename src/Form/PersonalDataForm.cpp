/*
 * Builds one account's profile window. The own account fills page 1 from the signed-in user's
 * record. Any other account fills page 2 from its IM name card; when no card is cached, the window
 * asks for it online once and picks this account out of the answer. On the friend page, a friend
 * alias becomes the head name when one is set. Saving a remark writes a new alias through the IM
 * friend manager only while the account is still a friend. Static helpers hold the pure rules and
 * a replaceable clock so they can be checked on their own.
 */
#include "Form/PersonalDataForm.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QPixmap>
#include <QTextDocument>

#include "Common/CrossThread.h"
#include "CustomControls/Theme.h"
#include "Form/EditPersonalIcon.h"
#include "UiShared/FormSession.h"
#include "UiShared/TextCut.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimUserDef.h"
#include "ui_PersonalDataForm.h"

using nim_varorudez::QXFriendManager;
using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

namespace {

// Ids of the button group that slot_buttonClicked switches on, so a new button needs an id not
// already taken.
enum ButtonId { kClose = 0, kMin = 1, kSaveRemark = 2, kCancelRemark = 4 };

const int kNameWhole = 13;
const int kNameKept = 11;

// Both the main Return key and the keypad Enter key count.
bool isEnter(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Enter || key->key() == Qt::Key_Return;
}

} // namespace

// Empty by default, so today() uses the system date until setClock installs another clock.
PersonalDataForm::Clock PersonalDataForm::s_clock;

PersonalDataForm::PersonalDataForm(const QString &account, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::PersonalDataForm)
    , m_account(account)
{
    setMouseTracking(false);
    // The session is used without a null check, so a signed-in session must exist before this
    // window is built.
    const std::shared_ptr<UserSelf> self = formSession();
    const bool own = account == self->idText();
    // A copy of the cached card, or empty when the IM layer has none for this account yet.
    const std::optional<nim::UserNameCard> card = QXUserManager::FindUserNameCard(account.toStdString());

    // Another account without a card shows the form's default picture: the
    // user's own address would be cached under the other account.
    QString headUrl;
    if (card)
        headUrl = QString::fromStdString(card->icon());
    else if (own)
        headUrl = self->icon();

    ui->setupUi(this);
    setFocusPolicy(Qt::NoFocus);
    slot_changeThemeColor(currentThemeColor());
    ui->stackedWidget->setCurrentIndex(1);
    ui->toolButton_edit->hide();

    ui->label_headImage->setPixmaps(QPixmap(QStringLiteral(":/OverallControl/Resources/OverallControl/touxiang.png")),
                                    QPixmap(), true);
    ui->label_headImage->setHeadImage(headUrl, account);

    // The group is parented to the window and goes with it.
    m_buttons = new QButtonGroup(this);
    m_buttons->addButton(ui->pushButton_close, kClose);
    m_buttons->addButton(ui->pushButton_min, kMin);
    m_buttons->addButton(ui->pushButton_save_3, kSaveRemark);
    m_buttons->addButton(ui->pushButton_cancel_3, kCancelRemark);
    connect(m_buttons, &QButtonGroup::idClicked, this, &PersonalDataForm::slot_buttonClicked);
    connect(ui->toolButton_edit_2, &QToolButton::clicked, this, &PersonalDataForm::slot_editRemark);

    ui->widget->hide();

    if (own) {
        fillSelfPage();
        ui->stackedWidget->setCurrentIndex(1);
        return;
    }
    // Page 2 is the other-account page. Page 0, the own-profile editor, is reached only through
    // on_toolButton_edit_clicked.
    ui->stackedWidget->setCurrentIndex(2);
    if (card) {
        fillOtherPage(*card);
        return;
    }
    // No card yet: ask for this one account and fill the page when it comes.
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardOnceCallBack, this,
                         &PersonalDataForm::slot_nameCards);
    QXUserManager::GetUserNameCardOnline(account.toStdString());
}

PersonalDataForm::~PersonalDataForm()
{
    // The dialog has no parent, so nothing else deletes a live one. The QPointer makes this a
    // no-op once the dialog is gone.
    delete m_editIcon.data();
    delete ui;
}

EditPersonalIcon *PersonalDataForm::editIconDialog() const
{
    // Only slot_showEditIcon stores into m_editIcon, and it stores an EditPersonalIcon, which
    // makes the static_cast hold.
    return static_cast<EditPersonalIcon *>(m_editIcon.data());
}

void PersonalDataForm::setClock(Clock clock)
{
    s_clock = std::move(clock);
}

QDate PersonalDataForm::today()
{
    return s_clock ? s_clock() : QDate::currentDate();
}

// Example: born on month 8 day 15 and checked on month 8 day 14 twenty-four years later gives 24 -
// 1 = 23, because that year's birthday has not come yet. On day 15 it gives 24.
QString PersonalDataForm::calcAge(const QString &birthday, const QDate &today)
{
    // Parts are taken by fixed positions: the year from characters 0 to 3, the month from 5 and 6,
    // and the day from the last two.
    const int birthYear = birthday.left(4).toInt();
    const int birthMonth = birthday.mid(5, 2).toInt();
    const int birthDay = birthday.right(2).toInt();
    int age = today.year() - birthYear;
    if (today.month() < birthMonth || (today.month() == birthMonth && today.day() < birthDay))
        --age;
    return QString::number(age);
}

QString PersonalDataForm::displayName(const QString &text, bool *cut)
{
    return TextCut::shorten(text, kNameWhole, kNameKept, QStringLiteral("..."), cut);
}

// The match with "m", "f" and "unknow" is exact and case-sensitive.
QString PersonalDataForm::sexText(const QString &sex)
{
    if (sex == QLatin1String("m"))
        return QStringLiteral("男");
    if (sex == QLatin1String("f"))
        return QStringLiteral("女");
    if (sex == QLatin1String("unknow"))
        return QStringLiteral("未知");
    return QString();
}

QString PersonalDataForm::genderText(int gender)
{
    switch (gender) {
    case 1:
        return QStringLiteral("男");
    case 2:
        return QStringLiteral("女");
    case 0:
        return QStringLiteral("未知");
    default:
        return QString();
    }
}

void PersonalDataForm::setHeadName(const QString &text)
{
    bool cut = false;
    // The field always gets the possibly shortened name. The full text is set as the tool tip only
    // when something was cut.
    ui->textEdit_headname->setPlainText(displayName(text, &cut));
    if (!cut)
        return;
    // A tool tip that looks like markup is rendered as such: hand it over
    // escaped inside an explicit rich-text frame instead.
    ui->textEdit_headname->setToolTip(Qt::mightBeRichText(text)
                                          ? QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped())
                                          : text);
}

// The own page shows the name with the numeric id in brackets and the zodiac in the signature
// field. The birthday is split into the three combo boxes at the same positions calcAge reads.
void PersonalDataForm::fillSelfPage()
{
    const std::shared_ptr<UserSelf> self = formSession();
    ui->widget_phone->hide();
    ui->textEdit_id->setPlainText(QStringLiteral("%1(%2)").arg(self->name()).arg(self->id()));
    ui->textEdit_nick->setPlainText(self->nickname());
    ui->textEdit_signature->setPlainText(self->zodiac());
    ui->textEdit_sex->setPlainText(sexText(self->sex()));
    ui->textEdit_phone->setPlainText(self->mobile());
    ui->textEdit_email->setPlainText(self->mail());
    ui->label_iddischange->setText(QString::number(self->id()));
    ui->lineEdit_nameEdit->setText(self->name());
    setHeadName(self->nickname());
    ui->lineEdit_signatureEdit->setText(self->zodiac());
    const QString birthday = self->birthday();
    ui->comboBox_year->setCurrentText(birthday.left(4));
    ui->comboBox_month->setCurrentText(birthday.mid(5, 2));
    ui->comboBox_day->setCurrentText(birthday.right(2));
    ui->lineEdit_ageEdit->setText(calcAge(birthday, today()));
    // constellation() serves as the combo's item index. An index out of range yields an empty item
    // text.
    ui->comboBox_constellationEdit->setCurrentText(
        ui->comboBox_constellationEdit->itemText(self->constellation()));
}

void PersonalDataForm::fillOtherPage(const nim::UserNameCard &card)
{
    auto q = [](const std::string &s) { return QString::fromStdString(s); };
    // Kept so that an emptied remark can restore the card name in saveRemark.
    m_cardName = q(card.name());
    ui->widget_otherPhone->hide();
    ui->stackedWidget_2->setCurrentIndex(0);
    ui->textEdit_otherId->setPlainText(q(card.accid()));
    ui->textEdit_otherNick->setPlainText(q(card.name()));
    ui->textEdit_otherSignature->setPlainText(q(card.sign()));
    ui->textEdit_otherSex->setPlainText(genderText(card.gender()));
    ui->textEdit_otherPhone->setPlainText(q(card.mobile()));
    ui->textEdit_otherEmail->setPlainText(q(card.email()));
    QString shown = q(card.name());
    // A fresh copy of the friend profile is read here. With no profile or an empty alias, the card
    // name stays the head name and the remark field is left as it was.
    if (const std::optional<nim::FriendProfile> profile = QXFriendManager::FindFriendProfile(m_account.toStdString())) {
        if (!profile->alias().empty()) {
            shown = q(profile->alias());
            ui->textEdit_otherRemark->setPlainText(shown);
        }
    }
    setHeadName(shown);
}

void PersonalDataForm::slot_nameCards(const std::list<nim::UserNameCard> &cards)
{
    const std::string account = m_account.toStdString();
    for (const nim::UserNameCard &card : cards) {
        // Cards of other accounts are skipped. The first match fills the page and replaces the
        // default head image; without a match the page stays as it is.
        if (card.accid() != account)
            continue;
        fillOtherPage(card);
        ui->label_headImage->setHeadImage(QString::fromStdString(card.icon()), m_account);
        return;
    }
}

void PersonalDataForm::saveRemark()
{
    ui->stackedWidget_2->setCurrentIndex(0);
    QString remark = ui->textEdit_otherRemark->toPlainText();
    // Tabs are stripped, so a remark made only of tabs counts as empty.
    remark.remove(QLatin1Char('\t'));
    if (remark.isEmpty()) {
        // Falls back to the card name, or to the account id when no card has filled the page yet.
        setHeadName(m_cardName.value_or(m_account));
        return;
    }
    // The saved remark is shown in full, without the shortening that setHeadName applies.
    ui->textEdit_headname->setPlainText(remark);
    const std::string account = m_account.toStdString();
    // The friend may have gone since the page was filled: then only the
    // display changes.
    if (!QXFriendManager::FindFriendProfile(account))
        return;
    QXFriendManager::SetFriendAlias(account, remark.toStdString());
    // Emitted only after the alias has been handed to the IM layer.
    emit signal_changeRemark(remark);
}

void PersonalDataForm::slot_buttonClicked(int id)
{
    switch (id) {
    case kClose:
        close();
        break;
    case kMin:
        showMinimized();
        break;
    case kSaveRemark:
        saveRemark();
        break;
    case kCancelRemark:
        // Cancel only returns to the display page; the edited text stays in the remark field.
        ui->stackedWidget_2->setCurrentIndex(0);
        break;
    default:
        break;
    }
}

void PersonalDataForm::slot_changeThemeColor(QString color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(color));
}

void PersonalDataForm::slot_editRemark()
{
    ui->stackedWidget_2->setCurrentIndex(1);
}

void PersonalDataForm::on_toolButton_edit_clicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void PersonalDataForm::slot_showEditIcon()
{
    // Only one change-avatar dialog lives at a time: the previous one is hidden now and deleted on
    // a later pass of the event loop.
    if (EditPersonalIcon *previous = editIconDialog()) {
        previous->hide();
        previous->deleteLater();
    }
    // Made without a parent, so the destructor above deletes the last one.
    auto *dialog = new EditPersonalIcon(nullptr);
    m_editIcon = dialog;
    // Modal without a nested event loop (see the main window's profile).
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

bool PersonalDataForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter and Return are swallowed on both press and release for every watched object, and other
    // events go on to BaseDialog.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (isEnter(static_cast<QKeyEvent *>(event)))
            return true;
    }
    return BaseDialog::eventFilter(watched, event);
}

void PersonalDataForm::keyPressEvent(QKeyEvent *event)
{
    // Returning here means Enter only restores the window and never reaches QDialog's
    // default-button handling.
    if (isEnter(event)) {
        showNormal();
        return;
    }
    // Straight to the dialog's handling, so Escape closes this window.
    QDialog::keyPressEvent(event);
}
