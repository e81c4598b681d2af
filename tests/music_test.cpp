/*
 * Checks the note and name functions directly, without a board. Some tests compare them with the
 * typed tables, others with literals or with rules that hold whatever the tables say, such as
 * frets from 1 to 12. The order tests support the rest, because tunings and notes also serve as
 * row numbers in the tables.
 */
#include "music.h"
#include "typed_positions.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using typed::tableOf;

TEST(NotePositions, EveryEntryMatchesTheTypedTables)
{
    for (Tuning tuning : typed::kTuningOrder) {
        // n picks both the note and its table row, so kNoteOrder and the rows must share one
        // order. Three tunings, seven notes and six strings make 126 comparisons.
        for (std::size_t n = 0; n < typed::kNoteOrder.size(); ++n) {
            const NaturalNote note = typed::kNoteOrder[n];
            for (int string = 1; string <= kStringCount; ++string) {
                EXPECT_EQ(fretOf(tuning, note, string), tableOf(tuning)[n][string - 1])
                    << "tuning " << static_cast<int>(tuning) << ", note " << letterOf(note) << ", string " << string;
            }
        }
    }
}

TEST(NotePositions, ANoteEqualToTheOpenStringLiesAtTwelveNotZero)
{
    struct Case {
        Tuning tuning;
        NaturalNote note;
        int string;
    };
    // In each case the note is the open string's own, so 0 and 12 would both name it; 12 is
    // required because position 0 belongs to the open name.
    const Case cases[] = {
        {Tuning::Normal, NaturalNote::E, 1}, {Tuning::Normal, NaturalNote::E, 6}, {Tuning::OpenA, NaturalNote::A, 3},
        {Tuning::OpenA, NaturalNote::A, 5},  {Tuning::OpenG, NaturalNote::D, 1},  {Tuning::OpenG, NaturalNote::D, 4},
        {Tuning::OpenG, NaturalNote::D, 6},  {Tuning::OpenG, NaturalNote::G, 3},  {Tuning::OpenG, NaturalNote::G, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fretOf(c.tuning, c.note, c.string), 12) << letterOf(c.note) << " on string " << c.string;
}

TEST(NotePositions, SharpOpenStringInOpenA)
{
    EXPECT_EQ(openStringName(Tuning::OpenA, 2), "C#");
    // D lies one semitone above C#, while C lies one below it and is next reached 11 semitones up.
    EXPECT_EQ(fretOf(Tuning::OpenA, NaturalNote::D, 2), 1);
    EXPECT_EQ(fretOf(Tuning::OpenA, NaturalNote::C, 2), 11);
}

TEST(NotePositions, SevenNotesGiveSevenDifferentFretsOnEveryString)
{
    for (Tuning tuning : kTunings) {
        for (int string = 1; string <= kStringCount; ++string) {
            // The set drops duplicates, so a size of 7 proves that no two notes share a fret.
            // Marking one note therefore cannot overwrite another within the same tuning.
            std::set<int> frets;
            for (NaturalNote note : kNaturalNotes) {
                const int fret = fretOf(tuning, note, string);
                EXPECT_GE(fret, 1);
                EXPECT_LE(fret, 12);
                frets.insert(fret);
            }
            EXPECT_EQ(frets.size(), 7u) << "string " << string;
        }
    }
}

TEST(Names, OpenStringsByTuning)
{
    for (std::size_t t = 0; t < kTunings.size(); ++t) {
        for (int string = 1; string <= kStringCount; ++string)
            EXPECT_EQ(openStringName(kTunings[t], string), typed::kOpenNames[t][string - 1]);
    }
}

TEST(Names, TuningsAndNotesInMenuOrder)
{
    EXPECT_EQ(kTunings, typed::kTuningOrder);
    EXPECT_EQ(kNaturalNotes, typed::kNoteOrder);
}

TEST(Names, LettersInMenuOrder)
{
    std::string letters;
    for (NaturalNote note : kNaturalNotes)
        letters += letterOf(note);
    EXPECT_EQ(letters, "CDEFGAB");
}

TEST(Names, TitlesAreUtf8WithAsciiParenthesesAndFullWidthLastLetters)
{
    // Spelled out byte by byte so that no editor or compiler setting can hide
    // an ASCII A where the full-width U+FF21 belongs.
    const std::string katakanaOpen = "\xE3\x82\xAA\xE3\x83\xBC\xE3\x83\x97\xE3\x83\xB3"; // オープン
    const std::string normal = "\xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x9E\xE3\x83\xAB";       // ノーマル
    EXPECT_EQ(tuningCaption(Tuning::Normal), normal);
    // The last three bytes are one character, U+FF21; the G of the next caption is U+FF27 and
    // differs only in its final byte.
    EXPECT_EQ(tuningCaption(Tuning::OpenA), katakanaOpen + "\xEF\xBC\xA1");
    EXPECT_EQ(tuningCaption(Tuning::OpenG), katakanaOpen + "\xEF\xBC\xA7");
    EXPECT_EQ(TitleText(Tuning::Normal), "Fretla(" + normal + ")");
    EXPECT_EQ(TitleText(Tuning::OpenA), "Fretla(" + katakanaOpen + "\xEF\xBC\xA1)");
    EXPECT_EQ(TitleText(Tuning::OpenG), "Fretla(" + katakanaOpen + "\xEF\xBC\xA7)");
}

TEST(Names, OutOfRangeArgumentsThrow)
{
    for (int string : {0, 7, -1}) {
        EXPECT_THROW(openStringName(Tuning::Normal, string), std::out_of_range);
        EXPECT_THROW(fretOf(Tuning::Normal, NaturalNote::C, string), std::out_of_range);
    }
    // The first values past the three tunings and the seven notes.
    EXPECT_THROW(TitleText(static_cast<Tuning>(3)), std::out_of_range);
    EXPECT_THROW(letterOf(static_cast<NaturalNote>(7)), std::out_of_range);
    // EXPECT_THROW alone would not look at the message, which must contain the rejected string
    // number. FAIL() keeps a call that throws nothing from passing unnoticed.
    try {
        openStringName(Tuning::Normal, 7);
        FAIL() << "no exception";
    } catch (const std::out_of_range &error) {
        EXPECT_NE(std::string(error.what()).find('7'), std::string::npos) << error.what();
    }
}
