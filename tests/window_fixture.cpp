/*
 * Builds and shows the window under test, finds its parts by object name, and turns what it draws
 * into images and colours that tests can compare. A TestWindow owns one form; show() has to run
 * before any lookup, since until then there is no form to search. WindowTestCase does this around
 * every test function, with init() making the window and cleanup() destroying it. The free
 * functions below need no TestWindow: they render single widgets, build palettes and measure
 * colours.
 */
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPixmap>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>

bool TestWindow::show(Wait wait)
{
    m_window = std::make_unique<Form1>();
    m_window->show();
    if (wait == Wait::Exposed)
        return QTest::qWaitForWindowExposed(m_window.get());
    // Only the Active wait asks for the focus; a test that waits for exposure has returned
    // already.
    m_window->activateWindow();
    return QTest::qWaitForWindowActive(m_window.get());
}

QAction *TestWindow::action(const QString &name) const
{
    auto *found = m_window->findChild<QAction *>(name);
    if (found == nullptr)
        qFatal("no action %s", qPrintable(name));
    return found;
}

QLabel *TestWindow::label(const QString &name) const
{
    auto *found = m_window->findChild<QLabel *>(name);
    if (found == nullptr)
        qFatal("no label %s", qPrintable(name));
    return found;
}

QLabel *TestWindow::cell(int string, int position) const
{
    return label(cellName(string, position));
}

QLabel *TestWindow::fretNumber(int index) const
{
    return label(QStringLiteral("Label7(%1)").arg(index));
}

QString TestWindow::text(int string, int position) const
{
    return cell(string, position)->text();
}

void TestWindow::trigger(const QString &name) const
{
    action(name)->trigger();
}

QImage TestWindow::grabNeck() const
{
    // grab() renders at the widget's device pixel ratio, and the conversion gives every grab one
    // format without alpha, so two of them compare by colour alone.
    return m_window->centralWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool PaintRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        painted += static_cast<QPaintEvent *>(event)->region();
    // The base class returns false, so the widget still gets the event and paints as usual.
    return QObject::eventFilter(watched, event);
}

void TestWindow::markEveryNote() const
{
    for (const char *note : {"mnuC", "mnuD", "mnuE", "mnuF", "mnuG", "mnuA", "mnuB"})
        trigger(QString::fromLatin1(note));
}

void WindowTestCase::init()
{
    QVERIFY(m_window.show(m_wait));
}

void WindowTestCase::cleanup()
{
    m_window.close();
}

QImage drawnAlone(QWidget *widget, double ratio)
{
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn on it.
    image.fill(Qt::transparent);
    // The empty flags matter: render()'s defaults would also draw the window background and the
    // children.
    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage plainText(const QLabel *label, QSize size, double ratio)
{
    QLabel plain(label->text());
    plain.setFont(label->font());
    plain.setPalette(label->palette());
    plain.setAlignment(label->alignment());
    plain.resize(size);
    return drawnAlone(&plain, ratio);
}

QPalette darkPalette()
{
    QPalette dark(QColor(53, 53, 53));
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
    dark.setColor(QPalette::Base, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(238, 238, 236));
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, QColor(238, 238, 236));
    return dark;
}

QPalette greyTextPalette()
{
    // Starts from the style's own palette rather than the application's, so a dark desktop doesn't
    // leak into this light scheme.
    QPalette grey = QApplication::style()->standardPalette();
    grey.setColor(QPalette::WindowText, QColor(40, 40, 80));
    grey.setColor(QPalette::Text, QColor(40, 40, 80));
    return grey;
}

QString cellName(int string, int position)
{
    return QStringLiteral("Label%1(%2)").arg(string).arg(position);
}

QColor logicalPixel(const QImage &image, int x, int y)
{
    // At ratio 2, logical pixel 3 covers device pixels 6 and 7; at 1.5 it starts at 5 (4.5 rounded
    // away from zero) and is taken as 2 wide.
    const double ratio = image.devicePixelRatio();
    const int left = static_cast<int>(std::lround(x * ratio));
    const int top = static_cast<int>(std::lround(y * ratio));
    const int size = static_cast<int>(std::lround(ratio));
    const QRgb first = image.pixel(left, top);
    for (int dy = 0; dy < size; ++dy) {
        for (int dx = 0; dx < size; ++dx) {
            if (image.pixel(left + dx, top + dy) != first)
                return {};
        }
    }
    return QColor(first);
}

double luminance(const QColor &colour)
{
    const auto linear = [](int component) {
        const double c = component / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments doesn't matter; black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
