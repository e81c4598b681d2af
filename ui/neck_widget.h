#pragma once

#include "board_reading.h"
#include "music.h"

#include <QRect>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstddef>

class NeckCell;
class NeckLabel;

// The neck: the wood, nut, frets, inlay dots and strings it draws, and the
// texts laid over them, a cell for each string and position (Label1 to
// Label6, positions 0 to 12) and the fret numbers below (Label7). It colours
// the texts for the desktop's scheme and tells a screen reader where each
// text lies. Its only input is the text of a cell.
//
// For a screen reader the neck takes the focus and reads as its reading
// (board_reading.h) gives it: a line for each letter shown on the frets with
// its strings and frets, then the tuning with the open strings' names. After
// a menu command the window gives the focus back to it with the caret on the
// line the command changed, so that just that is heard at once. The arrow
// keys move the focus from cell to cell to read the neck one place at a time,
// a cell with the focus showing a mark; Escape on a cell gives the focus back
// to the neck, and Home goes back to it and reads it whole.
class NeckWidget : public QWidget, private BoardReading::Cells {
    Q_OBJECT

public:
    explicit NeckWidget(QWidget *parent = nullptr);

    // Makes the cells and fret numbers, all empty but the numbers.
    void createLabels();
    void setCellText(int string, int position, const QString &text);
    void setTuningName(const QString &name) { m_reading.setTuning(name); }

    using Change = BoardReading::Change;
    // Before a menu command changes the cells.
    void startChange() { m_reading.startChange(); }
    // After it: the text's change told to a screen reader, the caret on the
    // line the command changed, and the focus on the neck itself, told so
    // even where the focus was there already, so that the reader leaves the
    // closed menu and reads that line.
    void readAfterCommand(Change change, const QString &letter = {});
    const BoardReading &reading() const { return m_reading; }
    // The cells of a part of the reading, in the neck's coordinates.
    QRect areaOf(const std::vector<BoardReading::Place> &places) const;

    // The logical DPI that twips convert at, fixed when the neck is made.
    int dotsPerInch() const { return m_dotsPerInch; }
    // The inlay dots are the scheme's window-background colour.
    static QColor dotColour(const QPalette &scheme);
    bool overlapsDot(const QRect &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // string 1 to 6, position 0 to 12.
    NeckCell *cell(int string, int position) const;
    // The cell with the focus; none where the focus is elsewhere.
    NeckCell *focusedCell() const;
    // What the cell shows, for the reading.
    QString cellText(int string, int position) const override;
    void colourTexts();
    void colourLetters();
    void colourBesideWood();
    void readCellBeside(int stringStep, int positionStep);
    void readWhole();
    void leaveCell();
    void tellFocus();

    void drawNeck(QPainter &painter) const;
    void drawNut(QPainter &painter) const;
    void drawFrets(QPainter &painter) const;
    void drawDots(QPainter &painter) const;
    void drawStrings(QPainter &painter) const;
    int toPixels(int twips) const;
    QRect dotBox(std::size_t dot) const;
    void fillVerticalLine(QPainter &painter, int x, const QColor &colour) const;
    void fillHorizontalLine(QPainter &painter, int y, int widthPixels, const QColor &colour) const;

    // The focus mark, as the focus-visible convention of browsers and GTK
    // has it: on the neck or the cell with the focus, where the focus came
    // to it after a key, or Home asked for it, until a mouse button is
    // pressed; so a mouse user's pictures never change.
    void followInput(const QObject *watched, const QEvent *event);
    void placeFocusMark();
    QRect focusMarkBox() const;
    QRegion focusMarkArea(const QRect &box) const;
    void drawFocusMark(QPainter &painter) const;

    int m_dotsPerInch;
    BoardReading m_reading;
    std::array<std::array<NeckCell *, kPositionCount>, kStringCount> m_cells{};
    std::array<NeckLabel *, kFretCount> m_fretNumbers{};
    bool m_keyPressedLast = false;
    QRect m_focusMark; // its outer edges; none while empty
};
