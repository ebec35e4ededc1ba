#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SizePromptBox;
}

// The area picker's size prompt: the selection's size and, when it is
// outside the limits, the limit. 70x26 with the size alone, 170x46 with the
// limit line.
class SizePromptBox : public QWidget
{
    Q_OBJECT
public:
    explicit SizePromptBox(QWidget *parent = nullptr);
    ~SizePromptBox() override;

    void setSizeText(const QString &text);
    void showLimitText(const QString &text);
    void hideLimitText();

    QString sizeText() const;
    QString limitText() const;
    bool limitShown() const;

private:
    std::unique_ptr<Ui::SizePromptBox> ui;
};
