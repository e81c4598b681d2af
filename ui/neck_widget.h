#pragma once

#include "music.h"

#include <QWidget>

#include <array>
#include <cstddef>

class NeckCell;

// The neck: the wood, nut, frets, inlay dots and strings it draws, and the
// texts laid over them, a cell for each string and position (Label1 to
// Label6, positions 0 to 12) and the fret numbers below (Label7). It colours
// the texts for the desktop's scheme and tells a screen reader where each
// text lies. Its only input is the text of a cell.
//
// For a screen reader the neck takes the focus and says, as its
// description, every letter shown with its string and fret and then the
// open strings' names; after a menu command the window gives the focus back
// to it, so that what the command changed is heard at once. The arrow keys move the
// focus from cell to cell to read the neck one place at a time, and Home
// goes back to the whole. Nothing of this is drawn.
class NeckWidget : public QWidget {
    Q_OBJECT

public:
    explicit NeckWidget(QWidget *parent = nullptr);

    // Makes the cells and fret numbers, all empty but the numbers.
    void createLabels();
    void setCellText(int string, int position, const QString &text);
    // After a menu command: the focus on the neck itself, and a screen
    // reader told so even where the focus was there already, so that it
    // leaves the closed menu and reads what the command changed.
    void readAfterCommand();

    // The logical DPI that twips convert at, fixed when the neck is made.
    int dotsPerInch() const { return m_dotsPerInch; }
    // The inlay dots are the scheme's window-background colour.
    static QColor dotColour(const QPalette &scheme);
    bool overlapsDot(const QRect &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // string 1 to 6, position 0 to 12.
    NeckCell *cell(int string, int position) const;
    void colourTexts();
    void describe();
    void readCellBeside(int stringStep, int positionStep);

    void drawNeck(QPainter &painter) const;
    void drawNut(QPainter &painter) const;
    void drawFrets(QPainter &painter) const;
    void drawDots(QPainter &painter) const;
    void drawStrings(QPainter &painter) const;
    int toPixels(int twips) const;
    QRect dotBox(std::size_t dot) const;
    void fillVerticalLine(QPainter &painter, int x, const QColor &colour) const;
    void fillHorizontalLine(QPainter &painter, int y, int widthPixels, const QColor &colour) const;

    int m_dotsPerInch;
    std::array<std::array<NeckCell *, kPositionCount>, kStringCount> m_cells{};
};
