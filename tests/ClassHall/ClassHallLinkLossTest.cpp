// The lesson window through a short loss of either link: the room entered
// again, what the room did meanwhile, a removal its link did not carry, and
// the chat said during the loss (the fixture is in ClassHallLinkLoss.h).

#include "ClassHallLinkLoss.h"

namespace linkloss {

// A student's IM link is cut twice while the lecturer steers the room. Once
// the room is entered again, his input follows the room's mute as the
// service keeps it, and what was said meanwhile shows once, after what he
// saw and without his own line again.
TEST_F(ClassHallLinkLossTest, TheRoomEnteredAgainBringsTheWindowInLineWithTheRoom)
{
    lessonAtServer(1);
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    other->setRoomMute(kRoom, true);
    otherSends(proto::allMute("7"));
    ASSERT_TRUE(eventually([&] { return !inputOpen(); }));
    otherSends(proto::text("先看第4题"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("先看第4题")); }));

    // Lifted during the cut, with a line and a flower: the input opens, and
    // the line and the flower show once.
    cutIm([&] {
        other->setRoomMute(kRoom, false);
        otherSends(proto::allMute("8"));
        otherSends(proto::text("第5题"));
        otherSends(proto::flower());
    });
    EXPECT_TRUE(eventually([&] { return inputOpen(); })) << "the mute lifted during the cut";
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("第5题")); }));
    // Said after the replay, heard live: nothing of the replay comes after it.
    otherSends(proto::text("好了"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("好了")); }));
    const QString chat = shownChat();
    EXPECT_EQ(chat.count(QStringLiteral("先看第4题")), 1);
    EXPECT_EQ(chat.count(QStringLiteral("第5题")), 1);
    EXPECT_EQ(chat.count(QStringLiteral("送给老师")), 1);
    EXPECT_LT(chat.indexOf(QStringLiteral("先看第4题")), chat.indexOf(QStringLiteral("第5题")));
    EXPECT_LT(chat.indexOf(QStringLiteral("第5题")), chat.indexOf(QStringLiteral("好了")));

    // His own line goes out before the next cut and is not shown again after it.
    find<MyTextEdit>("textEdit_information")->setPlainText(QStringLiteral("老师我懂了"));
    window->on_pushButton_send_clicked();
    ASSERT_TRUE(otherHeard(proto::text("老师我懂了")));
    // Muted and ended during the next cut: the input shuts, the lesson is over.
    cutIm([&] {
        other->setRoomMute(kRoom, true);
        otherSends(proto::allMute("7"));
        otherSends(proto::text("安静"));
        lessonAtServer(0);
        otherSends(proto::startLesson("3"));
    });
    EXPECT_TRUE(eventually([&] { return !inputOpen(); })) << "the mute set during the cut";
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Over; }))
        << "the lesson ended during the cut";
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("安静")); }));
    otherSends(proto::text("继续"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("继续")); }));
    EXPECT_EQ(shownChat().count(QStringLiteral("老师我懂了")), 1);
    EXPECT_EQ(shownChat().count(QStringLiteral("第5题")), 1);

    // A start heard live after the next entry outweighs the class status
    // asked at that entry, even when that status (from before the start)
    // is answered after it.
    std::atomic<int> markers{0};
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::Signal_classStatusChange, &context,
        [&](ClientProtocol::ClassRoomStatus st) { markers += st.ClassID == 424242 ? 1 : 0; }, Qt::DirectConnection);
    account.setScript("HeartBeatRequest", DevServer::silence());
    account.clearReceived();
    cutIm([] {});
    ASSERT_TRUE(eventually([&] { return account.waitFor("HeartBeatRequest", 0); }));
    lessonAtServer(1);
    otherSends(proto::startLesson("2"));
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    HeartBeatResponse stale;
    stale.set_userid(kPupil);
    ClassStatusMsg *before = stale.add_classstatuslist();
    before->set_classid(kLessonClass);
    before->set_onlinenum(1);
    before->set_status(0);
    ClassStatusMsg *marker = stale.add_classstatuslist();
    marker->set_classid(424242);
    marker->set_onlinenum(0);
    marker->set_status(0);
    account.push(stale, sessionLink);
    ASSERT_TRUE(eventually([&] { return markers.load() > 0; }));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
}

// The lecturer's IM link is down when he mutes the room: the room does not
// hear it, so he is told and the button is as it was. Once the link is back
// he mutes it again, before his window has heard of the entry made again
// (which reported the room as it was before): the room hears it and the
// window keeps it.
TEST_F(ClassHallLinkLossTest, MuteAllTheRoomDidNotHearIsToldAndTakenBack)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, true);
    auto *muteAll = find<QPushButton>("pushButton_forbidden");
    ASSERT_EQ(muteAll->toolTip(), QStringLiteral("禁言"));
    entryGate.arm("entry");
    cutIm([&] {
        muteAll->click();
        EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("禁言失败，请重试")); }));
        EXPECT_EQ(muteAll->toolTip(), QStringLiteral("禁言"));
    });
    ASSERT_TRUE(eventually([&] { return entryGate.held(); }));
    muteAll->click();
    EXPECT_TRUE(otherHeard(proto::allMute("7")));
    entryGate.open();
    // Heard after the entry and the mute's answer, which were held before it
    // (a member's announcement: the muted room refuses his chat).
    otherSends(proto::membEnter(1, std::to_string(kPupil), "小李"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("小李进入教室")); }));
    EXPECT_EQ(muteAll->toolTip(), QStringLiteral("解除禁言"));
    EXPECT_EQ(shownChat().count(QStringLiteral("禁言失败，请重试")), 1);
}

// The lesson starts while the lecturer's IM link is down: the room cannot
// hear "2" then, so he is told, and the room hears it once his window is in
// it again.
TEST_F(ClassHallLinkLossTest, AStartTheRoomDidNotHearIsAnnouncedOnceTheRoomIsEnteredAgain)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    cutIm([&] {
        find<QToolButton>("toolClassing")->click();
        EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("上课通知未送达，连接恢复后重发")); }));
        EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    });
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
}

// Requests to the account server that the link did not carry, or that were
// never answered: each is told in the chat and taken back, and goes through
// once the link is back.
TEST_F(ClassHallLinkLossTest, TheEndOfALessonTheLinkDidNotCarryIsToldAndTheLessonRunsOn)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    auto *end = find<QToolButton>("toolClassOver");
    start->click();
    ASSERT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));

    dropAccount();
    end->click();
    EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("下课失败，请重试")); }));
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::Running);
    EXPECT_TRUE(end->isVisibleTo(window.get()));
    EXPECT_FALSE(start->isVisibleTo(window.get()));

    restoreAccount();
    account.clearReceived();
    end->click();
    ASSERT_TRUE(account.waitFor("StartLessonRequest", kEventDeadlineMs));
    EXPECT_TRUE(serverGot("StartLessonRequest", [](const google::protobuf::Message &m) {
        return static_cast<const StartLessonRequest &>(m).status() == 0;
    }));
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Over; }));
}

TEST_F(ClassHallLinkLossTest, ARaisedHandTheLinkDidNotCarryIsToldAndCanBeRaisedAgain)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    auto *hand = find<QToolButton>("toolButton_HandStatus");
    otherSends(proto::micStatus(1));
    ASSERT_TRUE(eventually([&] { return hand->isEnabled() && hand->isVisibleTo(window.get()); }));

    dropAccount();
    hand->click();
    EXPECT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("举手失败，请重试")); }));
    EXPECT_TRUE(hand->isEnabled());

    restoreAccount();
    account.clearReceived();
    hand->click();
    EXPECT_TRUE(account.waitFor("ClassStudentOnWheatRequest", kEventDeadlineMs));
    EXPECT_FALSE(hand->isEnabled());
    EXPECT_EQ(shownChat().count(QStringLiteral("举手失败，请重试")), 1);
}

TEST_F(ClassHallLinkLossTest, AStartWhoseAnswerNeverComesEndsInATimeOutThatIsTold)
{
    services.requestTimeoutMs = 1500;
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, false);
    auto *start = find<QToolButton>("toolClassing");
    // The server holds the start request: neither does it nor answers it.
    // (An answer lost with the link is asked of the server at the link's
    // return, before any time-out.)
    account.setScript("StartLessonRequest", DevServer::silence());
    QElapsedTimer clock;
    clock.start();
    start->click();
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("上课超时，请重试")); }));
    EXPECT_GE(clock.elapsed(), services.requestTimeoutMs);
    EXPECT_EQ(window->lessonState(), ClassHallForm::LessonState::NotStarted);
    EXPECT_TRUE(start->isVisibleTo(window.get()));

    // Once answered, the start runs the lesson and the room hears it.
    services.requestTimeoutMs = 10 * kEventDeadlineMs;
    ASSERT_TRUE(eventually([&] { return !session->isReconnecting(); }));
    account.clearScripts();
    start->click();
    EXPECT_TRUE(eventually([&] { return window->lessonState() == ClassHallForm::LessonState::Running; }));
    EXPECT_TRUE(otherHeard(proto::startLesson("2")));
}

// The student's own network drops: a relay in front of the IM service cuts
// his side only, so the service keeps his connection and counts him present
// until it hears more, and turns new connections away until he is let back.
// When the lecturer removes him: while his link is down, or once his program
// has signed in again and its entry of the room is on its way (held before
// its write).
enum class RemovedWhen { LinkDown, ReentryOnItsWay };

class ClassHallUnheardRemovalTest : public ClassHallLinkLossTest, public testing::WithParamInterface<RemovedWhen>
{
protected:
    void SetUp() override
    {
        ClassHallLinkLossTest::SetUp();
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { held.pass(op); });
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        held.open();
        ClassHallLinkLossTest::TearDown();
    }
    void linkIm() override
    {
        startServer(0);
        ASSERT_NE(port, 0);
        relay = std::make_unique<LinkCutRelay>(port);
        ASSERT_NE(relay->port(), 0);
        linkProgram(relay->port());
    }
    void unlinkIm() override
    {
        unlinkProgram();
        relay.reset();
    }
    void networkDrops()
    {
        relay->refuse(true);
        relay->cut(LinkCutRelay::ServerSide::Kept);
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
    }
    void networkBack() { relay->refuse(false); }

    std::unique_ptr<LinkCutRelay> relay;
    WriteGate held;
};

// The exit of the removal goes to a connection that is gone. Once his link
// is back he is told, as at a live removal, and the entry his program makes
// again by itself does not put him back. An entry of his own afterwards is
// let in, and a later loss enters that one again.
TEST_P(ClassHallUnheardRemovalTest, ARemovalTheStudentsLinkDidNotCarryStandsOnceItIsBack)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    int closes = 0;
    QObject::connect(window.get(), &ClassHallForm::signal_close, [&] { ++closes; });
    const std::string pupil = std::to_string(kPupil);
    const int entries = entriesHeard(kPupil);
    const auto remove = [&] {
        other->kick(kRoom, pupil);
        ASSERT_TRUE(other->waitForNotification(nim_chatroom::kNIMChatRoomNotificationIdMemberKicked, pupil,
                                               kEventDeadlineMs));
        EXPECT_TRUE(ClassHallTest::shownBoxes().isEmpty()) << "told too early";
    };

    networkDrops();
    if (GetParam() == RemovedWhen::LinkDown) {
        remove();
        networkBack();
    } else {
        held.arm("nim_chatroom_enter");
        networkBack();
        ASSERT_TRUE(eventually([&] { return held.held(); }));
        remove();
        held.open();
    }
    ASSERT_TRUE(eventually([] { return ClassHallTest::shownBoxes().size() == 1; })) << "the removal never told";
    BaseTipWidget *box = ClassHallTest::shownBoxes().front();
    EXPECT_EQ(ClassHallTest::boxText(box), QStringLiteral("您已被管理员踢出教室！"));
    EXPECT_TRUE(program->rooms().empty());
    EXPECT_EQ(nim_chatroom::ChatRoomScript::present(kRoom), std::vector<std::string>{std::to_string(kLecturer)});
    EXPECT_EQ(entriesHeard(kPupil), entries) << "back in the lecturer's list";
    box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->click();
    EXPECT_TRUE(eventually([&] { return closes == 1; }));
    window.reset();

    // His own entry, as from the main window: let in.
    nim_varorudez::QXChatRoomManager::Enter(kRoom);
    EXPECT_TRUE(eventually([&] { return entriesHeard(kPupil) == entries + 1; }));
    ASSERT_TRUE(eventually([&] { return program->rooms() == std::vector<int64_t>{kRoom}; }));
    // Lost again without a removal: the re-login enters it again.
    networkDrops();
    networkBack();
    EXPECT_TRUE(eventually([&] { return entriesHeard(kPupil) == entries + 2; }));
    EXPECT_EQ(program->rooms(), std::vector<int64_t>{kRoom});
}

INSTANTIATE_TEST_SUITE_P(Orders, ClassHallUnheardRemovalTest,
                         testing::Values(RemovedWhen::LinkDown, RemovedWhen::ReentryOnItsWay),
                         [](const testing::TestParamInfo<RemovedWhen> &info) {
                             return std::string(info.param == RemovedWhen::LinkDown ? "LinkDown" : "ReentryOnItsWay");
                         });

// The chat said during a loss shows once, in its place, whatever comes
// between the entry made again and the history asked at it.
TEST_F(ClassHallLinkLossTest, AFlowerHeardAsTheRoomIsEnteredAgainShowsAfterWhatWasSaidDuringTheLoss)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    otherSends(proto::text("先看第4题"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("先看第4题")); }));
    entryGate.arm("entry");
    cutIm([&] { otherSends(proto::text("第5题")); });
    ASSERT_TRUE(eventually([&] { return entryGate.held(); }));
    // Heard after the entry, before the window asks the history.
    otherSends(proto::flower());
    ASSERT_TRUE(nim::NimScript::waitIdle());
    entryGate.open();
    expectShownOnceInOrder({QStringLiteral("先看第4题"), QStringLiteral("第5题"), QStringLiteral("送给老师")});
}

TEST_F(ClassHallLinkLossTest, TheFirstOfTwoLossesIsReplayedWhenItsHistoryIsLostWithTheSecond)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    watchTexts();
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    // The history asked at the first entry made again is held on the link.
    writeGate.arm("nim_chatroom_get_msg_history_online_async");
    cutIm([&] { otherSends(proto::text("第一次断线")); });
    ASSERT_TRUE(eventually([&] { return writeGate.held(); }));
    otherSends(proto::text("两次之间"));
    ASSERT_TRUE(handed("两次之间"));
    // Lost with the second loss.
    cutIm([&] {
        writeGate.open();
        otherSends(proto::text("第二次断线"));
    });
    expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("两次之间"), QStringLiteral("第一次断线"),
                            QStringLiteral("第二次断线")});
}

TEST_F(ClassHallLinkLossTest, ChatSaidBehindMoreControlsThanAPageHoldsIsReplayed)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    otherSends(proto::text("早"));
    ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("早")); }));
    // The queue told every 2 s through a long loss.
    cutIm([&] {
        otherSends(proto::text("断线时说的"));
        otherSends(proto::flower());
        for (int i = 0; i < LessonChatReplay::kPageLimit + 50; ++i)
            otherSends(proto::micList({}));
    });
    expectShownOnceInOrder({QStringLiteral("早"), QStringLiteral("断线时说的"), QStringLiteral("送给老师")});
}

// The user's own mute, lifted or set while his link is down: the room
// entered again reports it, and his input follows.
TEST_F(ClassHallLinkLossTest, TheUsersOwnMuteChangedDuringALossIsFollowedOnceTheRoomIsEnteredAgain)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    const std::string self = std::to_string(kPupil);
    other->setMuted(kRoom, self, true);
    ASSERT_TRUE(eventually([&] { return !inputOpen(); }));
    cutIm([&] { other->setMuted(kRoom, self, false); });
    EXPECT_TRUE(eventually([&] { return inputOpen(); })) << "his mute lifted during the loss";
    cutIm([&] { other->setMuted(kRoom, self, true); });
    EXPECT_TRUE(eventually([&] { return !inputOpen(); })) << "his mute set during the loss";
}

} // namespace linkloss
