#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A text over the neck: a cell or a fret number. It draws nothing while it
// is empty, as most of the cells are, so a repaint of the neck costs only
// the texts shown. A letter over an inlay dot may get a rim of another
// colour around its ink.
class NeckLabel : public QLabel {
    Q_OBJECT

public:
    explicit NeckLabel(QWidget *parent);

    void setRim(const QColor &colour, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void drawRim();

    QColor m_rimColour;
    int m_rimWidth = 0;
};

// A cell of the neck, a plain part of it to a screen reader; the neck
// draws its focus mark.
class NeckCell : public NeckLabel {
    Q_OBJECT

public:
    using NeckLabel::NeckLabel;

    // Where on the neck a cell lies, for its reading.
    void setPlace(int string, int position)
    {
        m_string = string;
        m_position = position;
    }
    int string() const { return m_string; }
    int position() const { return m_position; }

private:
    int m_string = 0;
    int m_position = 0;
};
