#pragma once

#include "music.h"

#include <array>
#include <string>
#include <string_view>

// Told of every change the board makes, so that a view can mirror the board
// by setting only what changed.
class FretboardListener {
public:
    virtual ~FretboardListener() = default;
    virtual void cellChanged(int string, int position, std::string_view text) = 0;
    virtual void titleChanged(std::string_view title) = 0;
    virtual void tuningChanged(Tuning tuning) = 0;

protected:
    FretboardListener() = default;
    FretboardListener(const FretboardListener &) = default;
    FretboardListener &operator=(const FretboardListener &) = default;
};

// What the neck shows: the text of every cell, the current tuning and the
// window title, with the four commands that change them. Marks gather until
// Clear; a tuning change renames the open strings and leaves the marks.
class Fretboard {
public:
    void setListener(FretboardListener *listener) { m_listener = listener; }

    void Initialise();
    void MarkNote(NaturalNote note);
    void Clear();
    void SelectTuning(Tuning tuning);

    // string 1 to 6, position 0 to 12; anything else throws std::out_of_range.
    const std::string &CellText(int string, int position) const;
    Tuning currentTuning() const { return m_tuning; }
    const std::string &title() const { return m_title; }

private:
    void setCell(int string, int position, std::string_view text);
    void setTitle(std::string_view title);
    void writeOpenStringNames();

    std::array<std::array<std::string, kPositionCount>, kStringCount> m_cells{};
    Tuning m_tuning = Tuning::Normal;
    std::string m_title;
    FretboardListener *m_listener = nullptr;
};
