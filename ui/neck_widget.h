#pragma once

#include <QWidget>

#include <cstddef>

// Draws the wood, nut, frets, inlay dots and strings of the neck. The cells
// and fret numbers are labels laid over it by the window.
class NeckWidget : public QWidget {
    Q_OBJECT

public:
    explicit NeckWidget(QWidget *parent = nullptr);

    // The logical DPI that twips convert at, fixed when the neck is made.
    int dotsPerInch() const { return m_dotsPerInch; }
    // The inlay dots are the scheme's window-background colour.
    static QColor dotColour(const QPalette &scheme);
    bool overlapsDot(const QRect &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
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
};
