#pragma once

#include "music.h"

#include <array>
#include <cstddef>
#include <stdexcept>

// Where each natural note lies, typed from the neck fret by fret rather than
// from any rule, so the tests hold the program to the music itself.
namespace typed {

// The menus' order: the tunings, and the notes as the tables' rows.
inline constexpr std::array kTuningOrder{Tuning::Normal, Tuning::OpenA, Tuning::OpenG};
inline constexpr std::array kNoteOrder{NaturalNote::C, NaturalNote::D, NaturalNote::E, NaturalNote::F,
                                       NaturalNote::G, NaturalNote::A, NaturalNote::B};

using Row = std::array<int, kStringCount>;
using Table = std::array<Row, kNaturalNotes.size()>; // rows C D E F G A B

constexpr Table kStandard{{
    {8, 1, 5, 10, 3, 8},   // C
    {10, 3, 7, 12, 5, 10}, // D
    {12, 5, 9, 2, 7, 12},  // E
    {1, 6, 10, 3, 8, 1},   // F
    {3, 8, 12, 5, 10, 3},  // G
    {5, 10, 2, 7, 12, 5},  // A
    {7, 12, 4, 9, 2, 7},   // B
}};
constexpr Table kOpenA{{
    {8, 11, 3, 8, 3, 8},
    {10, 1, 5, 10, 5, 10},
    {12, 3, 7, 12, 7, 12},
    {1, 4, 8, 1, 8, 1},
    {3, 6, 10, 3, 10, 3},
    {5, 8, 12, 5, 12, 5},
    {7, 10, 2, 7, 2, 7},
}};
constexpr Table kOpenG{{
    {10, 1, 5, 10, 5, 10},
    {12, 3, 7, 12, 7, 12},
    {2, 5, 9, 2, 9, 2},
    {3, 6, 10, 3, 10, 3},
    {5, 8, 12, 5, 12, 5},
    {7, 10, 2, 7, 2, 7},
    {9, 12, 4, 9, 4, 9},
}};

inline const Table &tableOf(Tuning tuning)
{
    switch (tuning) {
    case Tuning::Normal: return kStandard;
    case Tuning::OpenA: return kOpenA;
    case Tuning::OpenG: return kOpenG;
    }
    throw std::logic_error("no such tuning");
}

// The six frets of note, strings 1 to 6.
inline const Row &fretsOf(Tuning tuning, NaturalNote note)
{
    return tableOf(tuning)[static_cast<std::size_t>(note)];
}

inline constexpr std::array<const char *, 7> kLetters{"C", "D", "E", "F", "G", "A", "B"};
inline constexpr std::array<std::array<const char *, kStringCount>, 3> kOpenNames{{
    {"E", "B", "G", "D", "A", "E"},
    {"E", "C#", "A", "E", "A", "E"},
    {"D", "B", "G", "D", "G", "D"},
}};
inline constexpr std::array<const char *, 3> kTitles{"Fretla(ノーマル)", "Fretla(オープンＡ)", "Fretla(オープンＧ)"};

} // namespace typed
