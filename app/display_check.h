#pragma once

#include <QByteArrayList>
#include <QString>

#include <optional>

// Where Qt can open no display at all (Fretla started over ssh, from a
// console, or with a DISPLAY that has nothing behind it), Qt ends the program
// with an abort, a core dump and a hint that reinstalling may help. Made just
// before the QApplication, a DisplayCheck lets Qt try the displays it would
// try anyway, with one more platform after them that always opens, and holds
// back what Qt says while it tries. Asked once the application exists, it
// says whether a real display was opened; if not, it gives the one line that
// names what could not be opened.
class DisplayCheck {
public:
    DisplayCheck(int argc, char **argv);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;

    // Empty when a display was opened; otherwise what to tell the user.
    std::optional<QString> failure();

private:
    // QT_QPA_PLATFORM as it was, to be put back once the application exists.
    std::optional<QByteArray> m_requested;
    QByteArrayList m_tried;
    bool m_checking = false;
};
