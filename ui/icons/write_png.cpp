// Writes Fretla's icon as a PNG for the desktop's icon theme, from the same
// XPM that the window uses.
#include <QImage>

#include <cstdio>

#include "fretla.xpm"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: write_png OUTPUT.png\n", stderr);
        return 2;
    }
    return QImage(fretla_xpm).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
