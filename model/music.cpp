#include "music.h"

#include <stdexcept>
#include <string>

namespace {

struct TuningFacts {
    std::string_view caption;
    std::string_view title;
    std::array<std::string_view, kStringCount> openStrings; // strings 1 to 6
};

constexpr std::array<TuningFacts, kTunings.size()> kTuningFacts{{
    {"ノーマル", "Fretla(ノーマル)", {"E", "B", "G", "D", "A", "E"}},
    {"オープンＡ", "Fretla(オープンＡ)", {"E", "C#", "A", "E", "A", "E"}},
    {"オープンＧ", "Fretla(オープンＧ)", {"D", "B", "G", "D", "G", "D"}},
}};

constexpr std::array<std::string_view, kNaturalNotes.size()> kLetters{"C", "D", "E", "F", "G", "A", "B"};

constexpr int kSemitonesPerOctave = 12;

// Pitch class of a note name such as "E" or "C#", C being 0.
constexpr int pitchClass(std::string_view name)
{
    constexpr std::array<int, 7> kFromA{9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const int natural = kFromA.at(static_cast<std::size_t>(name.front() - 'A'));
    const int sharp = name.size() > 1 && name[1] == '#' ? 1 : 0;
    return (natural + sharp) % kSemitonesPerOctave;
}

const TuningFacts &factsOf(Tuning tuning)
{
    const auto index = static_cast<std::size_t>(tuning);
    if (index >= kTuningFacts.size())
        throw std::out_of_range("tuning " + std::to_string(index) + " is not one of the three tunings");
    return kTuningFacts[index];
}

} // namespace

void checkString(int string)
{
    if (string < 1 || string > kStringCount)
        throw std::out_of_range("string " + std::to_string(string) + " is outside 1 to 6");
}

void checkPosition(int position)
{
    if (position < kOpenPosition || position > kFretCount)
        throw std::out_of_range("position " + std::to_string(position) + " is outside 0 to 12");
}

std::string_view letterOf(NaturalNote note)
{
    const auto index = static_cast<std::size_t>(note);
    if (index >= kLetters.size())
        throw std::out_of_range("note " + std::to_string(index) + " is not a natural note");
    return kLetters[index];
}

std::string_view tuningCaption(Tuning tuning)
{
    return factsOf(tuning).caption;
}

std::string_view TitleText(Tuning tuning)
{
    return factsOf(tuning).title;
}

std::string_view openStringName(Tuning tuning, int string)
{
    checkString(string);
    return factsOf(tuning).openStrings[static_cast<std::size_t>(string - 1)];
}

// Every fret follows from the open string: count the semitones up from it,
// and a note equal to the open string lies at fret 12, since position 0
// always keeps the string's name.
int fretOf(Tuning tuning, NaturalNote note, int string)
{
    const int up = (pitchClass(letterOf(note)) - pitchClass(openStringName(tuning, string)) + kSemitonesPerOctave)
        % kSemitonesPerOctave;
    return up == 0 ? kFretCount : up;
}
