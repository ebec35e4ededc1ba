#pragma once

#include <QStringList>
#include <QWidget>

class DrawingBoard;
class QButtonGroup;
namespace Ui {
class DocumentDrawingWidget;
}

// The panel over a shared document page or the whiteboard: the whole area is
// a drawing surface for the annotation layer, with a tool bar near the bottom
// edge (pen, eraser, text, undo, the document/whiteboard switch, the page
// number, close) and, over a document, round previous/next page buttons. It
// renders no page itself: page turns, the switch and close go to its owner.
class DocumentDrawingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DocumentDrawingWidget(QWidget *parent = nullptr);
    ~DocumentDrawingWidget() override;

    // 0 whiteboard (white surface, no page controls), 1 document (a
    // transparent surface over the page the owner shows beneath).
    void setShareMode(int mode);
    void setPageCount(int count);
    void setPreviousEnabled(bool enabled);
    void setNextEnabled(bool enabled);

    DrawingBoard *drawingBoard() const { return m_drawingBoard; }
    // The 0-based page shown; signal_Changepage carries it plus 1.
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    bool allDelete() const { return m_allDelete; }

signals:
    // True asks for the document, false for the whiteboard.
    void signal_whiteBoardOrFileShare(bool document);
    // The 1-based number of the page to show.
    void signal_Changepage(int pageNumber);
    void signal_close();

protected:
    // Moves end here: they never reach the panel's parent.
    void mouseMoveEvent(QMouseEvent *event) override;

private slots:
    void on_radioButton_pen_clicked();
    void on_radioButton_text_clicked();
    void on_radioButton_delete_clicked();
    void on_toolButton_revoke_clicked();
    void on_radioButton_allDelete_clicked();
    void on_radioButton_oneDalete_clicked();
    void slot_penColor(int id);
    void slot_TextColor(int id);
    void on_checkBox_switch_clicked(bool checked);
    void on_toolButton_next_clicked();
    void on_toolButton_pre_clicked();
    void on_toolButton_show_clicked();
    void on_toolButton_hide_clicked();

private:
    void showPageState();

    Ui::DocumentDrawingWidget *ui;
    DrawingBoard *m_drawingBoard = nullptr;
    QStringList m_colorList;
    QString m_penColorName;
    QString m_textColorName;
    int m_penWidth = 2;
    int m_textSize = 12;
    bool m_allDelete = false;
    int m_currentPage = 0;
    int m_pageCount = 0;
    QButtonGroup *m_penColorGroup = nullptr;
    QButtonGroup *m_textColorGroup = nullptr;
};
