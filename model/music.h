#pragma once

#include <array>
#include <string_view>

// The fixed musical facts of a six-string guitar neck: the notes a player can
// look up, the tunings, and where each note lies on each string.

enum class NaturalNote { C, D, E, F, G, A, B };
enum class Tuning { Normal, OpenA, OpenG };

// Menu order.
inline constexpr std::array kNaturalNotes{NaturalNote::C, NaturalNote::D, NaturalNote::E, NaturalNote::F,
                                          NaturalNote::G, NaturalNote::A, NaturalNote::B};
inline constexpr std::array kTunings{Tuning::Normal, Tuning::OpenA, Tuning::OpenG};

// String 1 is the highest-sounding string and the top row of the neck.
inline constexpr int kStringCount = 6;
// Position 0 is the open string left of the nut; 1 to 12 are the frets.
inline constexpr int kOpenPosition = 0;
inline constexpr int kFretCount = 12;
inline constexpr int kPositionCount = kFretCount + 1;

// Single upper-case Latin letter: "C" ... "B".
std::string_view letterOf(NaturalNote note);
// "ノーマル", "オープンＡ", "オープンＧ" (the last letters are full-width).
std::string_view tuningCaption(Tuning tuning);
// "Fretla(ノーマル)" and so on: no spaces, ASCII parentheses.
std::string_view TitleText(Tuning tuning);
// Name shown left of the nut; string is 1 to 6.
std::string_view openStringName(Tuning tuning, int string);
// The one fret, 1 to 12, at which note lies on string; string is 1 to 6.
int fretOf(Tuning tuning, NaturalNote note, int string);

// String and position numbers outside the neck are a caller's fault: these
// throw std::out_of_range naming the value.
void checkString(int string);
void checkPosition(int position);
