#pragma once

// What the window tests share: the window made and shown as at a real
// start, its parts looked up by the object names it gives them, its client
// area photographed, a text's ink, and the WCAG contrast that texts are
// measured by.
#include "main_window.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QRegion>
#include <QSize>
#include <QString>

#include <memory>

class QAction;
class QLabel;

// The test's window, shown; ended with the test function.
class TestWindow {
public:
    enum class Wait { Exposed, Active };

    // Makes and shows a new window; false if it never got where asked.
    [[nodiscard]] bool show(Wait wait = Wait::Exposed);
    void close() { m_window.reset(); }

    Form1 *operator->() const { return m_window.get(); }
    Form1 *get() const { return m_window.get(); }

    // By object name; a name the window lacks ends the test program, since
    // every check after it would be meaningless.
    QAction *action(const QString &name) const;
    QLabel *label(const QString &name) const;
    // Label1 to Label6 at positions 0 to 12, the fret numbers Label7(0 to 11).
    QLabel *cell(int string, int position) const;
    QLabel *fretNumber(int index) const;
    QString text(int string, int position) const;
    void trigger(const QString &name) const;
    // Every note of the note menu, C to B, in the current tuning.
    void markEveryNote() const;
    // The client area, the neck and its texts, in device pixels.
    QImage grabNeck() const;

private:
    std::unique_ptr<Form1> m_window;
};

// A test class whose every test function starts with a new window, shown
// and waited for as asked, and ends with it closed.
class WindowTestCase : public QObject {
    Q_OBJECT

protected:
    explicit WindowTestCase(TestWindow::Wait wait = TestWindow::Wait::Exposed) : m_wait(wait) { }

    TestWindow m_window;

private Q_SLOTS:
    void init();
    void cleanup();

private:
    TestWindow::Wait m_wait;
};

QString cellName(int string, int position);

// The schemes the window is tested in besides the system's: a dark one as
// dark desktops give it (Adwaita's dark colours), light text on dark
// windows and fields, whose dots are as dark as the letters; and a light
// one whose text is a dark grey rather than black.
QPalette darkPalette();
QPalette greyTextPalette();

// Everything a widget draws anew, its children included, in its
// coordinates, once installed as its event filter.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
// What widget draws of itself alone, no background, on transparent pixels;
// ratio device pixels to the logical pixel.
QImage drawnAlone(QWidget *widget, double ratio);
// The text of label, in its font, colours and alignment, as a plain label
// of the given size draws it.
QImage plainText(const QLabel *label, QSize size, double ratio);

// Colour of every device pixel covering logical pixel (x, y); invalid if
// they differ.
QColor logicalPixel(const QImage &image, int x, int y);

// WCAG 2 relative luminance of an sRGB colour, and the contrast ratio of
// two, 1 to 21; typed here from the standard, not taken from the program.
double luminance(const QColor &colour);
double contrast(const QColor &a, const QColor &b);
