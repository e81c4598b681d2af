#pragma once

#include "music.h"

#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QTimer>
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
// For a screen reader the neck takes the focus and reads as one line of
// parts: each letter shown on the frets with its strings and frets, then the
// tuning with the open strings' names. After a menu command the window gives
// the focus back to it, and the reader's line at the caret is the part the
// command changed, so that just that is heard at once; once the reader has
// read it, the line is the whole neck again, for Where Am I. The arrow keys
// move the focus from cell to cell to read the neck one place at a time, a
// cell with the focus showing a mark; Home goes back to the neck and reads it
// whole.
class NeckWidget : public QWidget {
    Q_OBJECT

public:
    explicit NeckWidget(QWidget *parent = nullptr);

    // Makes the cells and fret numbers, all empty but the numbers.
    void createLabels();
    void setCellText(int string, int position, const QString &text);
    void setTuningName(const QString &name)
    {
        m_tuningName = name;
        m_reading.clear();
    }

    enum class Change { Note, Tuning, Clear };
    // After a menu command: the focus on the neck itself at the line the
    // command changed, the note's for a note, and a screen reader told so
    // even where the focus was there already, so that it leaves the closed
    // menu and reads that line.
    void readAfterCommand(Change change, const QString &letter = {});
    // What a screen reader reads of the neck, made from the cells when asked:
    // its parts, and where in the whole the part the last command changed
    // starts.
    QStringList readingLines() const;
    int readingCaret() const;
    QString changedReading() const;
    // From a command until the reader has read it: the reader's line at the
    // caret is the part the command changed.
    bool tellingChange() const { return m_tellingChange; }
    // The reader read the change; it has been told once it has gone quiet.
    void changeRead();
    // Since Home, until the focus moves on: the reader has the whole neck,
    // every line in one.
    bool readingWhole() const { return m_readingWhole; }
    QString wholeReading() const;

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
    qsizetype changedLine(const QStringList &lines) const;
    void colourTexts();
    void colourLetters();
    void colourBesideWood();
    void readCellBeside(int stringStep, int positionStep);
    void readWhole();
    void leaveCell();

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
    QString m_tuningName;
    // The reading's parts, made once after each change: a reader asks for
    // them, its caret and its line several times over for one command.
    mutable QStringList m_reading;
    Change m_lastChange = Change::Clear;
    QString m_lastLetter;
    bool m_readingWhole = false;
    bool m_tellingChange = false;
    QTimer m_changeRead;
    std::array<std::array<NeckCell *, kPositionCount>, kStringCount> m_cells{};
    std::array<NeckLabel *, kFretCount> m_fretNumbers{};
    bool m_keyPressedLast = false;
    QRect m_focusMark; // its outer edges; none while empty
};
