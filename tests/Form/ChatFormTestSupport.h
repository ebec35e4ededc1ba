#pragma once

// Reading and driving a chat window as its user does: the conversation as
// plain text, the input box and the send button.

#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "Form/ChatForm.h"

inline QTextEdit *chatView(const ChatForm &chat)
{
    return chat.findChild<QTextEdit *>(QStringLiteral("textEdit_show"));
}

inline QTextEdit *chatInput(const ChatForm &chat)
{
    return chat.findChild<QTextEdit *>(QStringLiteral("textEdit"));
}

inline QTextEdit *chatHistory(const ChatForm &chat)
{
    return chat.findChild<QTextEdit *>(QStringLiteral("textEdit_His_content"));
}

inline QString chatText(const ChatForm &chat)
{
    return chatView(chat)->toPlainText();
}

// How many times needle shows in the conversation.
inline int chatCount(const ChatForm &chat, const QString &needle)
{
    return chatText(chat).count(needle);
}

inline void clickChatButton(ChatForm &chat, const char *name)
{
    QTest::mouseClick(chat.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
}
