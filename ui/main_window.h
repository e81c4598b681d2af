#pragma once

#include "fretboard.h"

#include <QMainWindow>

#include <array>

class QAction;
class QActionGroup;
class NeckWidget;
class WindowPlacement;

// Fretla's one window. It owns the Fretboard and mirrors it: every cell of
// the board is a cell of the neck, the board's title is the window title
// and its tuning is the checked tuning item. The menus run the
// board's commands, and the board reports back each thing that changed, so
// the window sets only that.
class Form1 : public QMainWindow, private FretboardListener {
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);

private:
    void createActions();
    void createMenus();
    void load(WindowPlacement &placement);

    void noteClicked(NaturalNote note);
    void tuningClicked(Tuning tuning);
    void clearClicked();
    void endClicked();
    void Clear();

    void cellChanged(int string, int position, std::string_view text) override;
    void titleChanged(std::string_view title) override;
    void tuningChanged(Tuning tuning) override;

    Fretboard m_board;
    NeckWidget *m_neck = nullptr;

    QAction *m_clearAction = nullptr;
    QAction *m_endAction = nullptr;
    QActionGroup *m_tuningGroup = nullptr;
    std::array<QAction *, kTunings.size()> m_tuningActions{};
    std::array<QAction *, kNaturalNotes.size()> m_noteActions{};
};
