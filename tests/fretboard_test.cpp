/*
 * Checks a Fretboard against the typed tables, reading it back through CellText(), title() and
 * currentTuning(). started() gives a board ready for use, and snapshot(), marks() and openNames()
 * turn it into plain values that compare as a whole. The single cases each pin one rule about
 * marks, tunings, clearing, reports or bad arguments. The random walk at the end mixes the
 * commands and also compares what a listener recorded. The board counts strings from 1 while the
 * arrays count from 0, hence the s - 1.
 */
#include "fretboard.h"
#include "typed_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Grid = std::array<std::array<std::string, kPositionCount>, kStringCount>;

// Only the string index shifts, because position 0 holds the open name: CellText(6, 12) lands in
// grid[5][12]. The grid holds its own strings, so a snapshot taken before a command still shows
// the old state afterwards.
Grid snapshot(const Fretboard &board)
{
    Grid grid;
    for (int s = 1; s <= kStringCount; ++s) {
        for (int p = 0; p <= kFretCount; ++p)
            grid[s - 1][p] = board.CellText(s, p);
    }
    return grid;
}

// No listener is attached here, so a test that sets one on the returned board counts nothing from
// Initialise().
Fretboard started()
{
    Fretboard board;
    board.Initialise();
    return board;
}

// Marked fret cells as (string, fret, text), in board order.
std::vector<std::tuple<int, int, std::string>> marks(const Fretboard &board)
{
    std::vector<std::tuple<int, int, std::string>> marks;
    for (int s = 1; s <= kStringCount; ++s) {
        // Starts at fret 1, since position 0 carries the open name and would otherwise count as a
        // mark on every string.
        for (int p = 1; p <= kFretCount; ++p) {
            if (!board.CellText(s, p).empty())
                marks.emplace_back(s, p, board.CellText(s, p));
        }
    }
    return marks;
}

std::vector<std::string> openNames(const Fretboard &board)
{
    std::vector<std::string> names;
    for (int s = 1; s <= kStringCount; ++s)
        names.push_back(board.CellText(s, 0));
    return names;
}

using Names = std::vector<std::string>;
using Marked = std::vector<std::tuple<int, int, std::string>>;

// The enumerator's value is the row index, so the typed rows must stand in the order of the
// enumerators.
Names namesOf(Tuning tuning)
{
    const auto &names = typed::kOpenNames[static_cast<std::size_t>(tuning)];
    return {names.begin(), names.end()};
}

std::string titleOf(Tuning tuning)
{
    return typed::kTitles[static_cast<std::size_t>(tuning)];
}

} // namespace

TEST(Fretboard, StartsEmptyInStandardTuning)
{
    const Fretboard board = started();
    EXPECT_TRUE(marks(board).empty());
    EXPECT_EQ(openNames(board), namesOf(Tuning::Normal));
    EXPECT_EQ(board.title(), titleOf(Tuning::Normal));
    EXPECT_EQ(board.currentTuning(), Tuning::Normal);
}

namespace {

// One note marked in one tuning, the board fresh from the start otherwise.
struct OneNote {
    // Becomes part of a GoogleTest name in the suite below, where it must be unique and free of
    // spaces. Rows built only to call marksOf() may hold any text.
    const char *name;
    Tuning tuning;
    NaturalNote note;
    const char *letter;
};

// One mark per string, strings ascending, which is the order marks() reads them in, so the two
// lists compare without sorting.
Marked marksOf(const OneNote &one)
{
    Marked expected;
    const typed::Row &frets = typed::fretsOf(one.tuning, one.note);
    for (int s = 1; s <= kStringCount; ++s)
        expected.emplace_back(s, frets[static_cast<std::size_t>(s - 1)], one.letter);
    return expected;
}

// Named in the list of tests by its row.
void PrintTo(const OneNote &one, std::ostream *out)
{
    *out << one.name;
}

class MarkNoteIn : public testing::TestWithParam<OneNote> { };

} // namespace

// The note's six frets and nothing else; the open names and the title stay
// the tuning's.
TEST_P(MarkNoteIn, WritesTheSixFretsOfTheNote)
{
    const OneNote &one = GetParam();
    Fretboard board = started();
    // The standard row skips the call, so it covers a board on which no tuning was ever selected.
    if (one.tuning != board.currentTuning())
        board.SelectTuning(one.tuning);
    EXPECT_EQ(board.currentTuning(), one.tuning);
    board.MarkNote(one.note);
    EXPECT_EQ(marks(board), marksOf(one));
    EXPECT_EQ(openNames(board), namesOf(one.tuning));
    EXPECT_EQ(board.title(), titleOf(one.tuning));
}

INSTANTIATE_TEST_SUITE_P(Fretboard, MarkNoteIn,
                         testing::Values(OneNote{"AInStandard", Tuning::Normal, NaturalNote::A, "A"},
                                         OneNote{"AInOpenG", Tuning::OpenG, NaturalNote::A, "A"}),
                         [](const testing::TestParamInfo<OneNote> &info) { return std::string(info.param.name); });

TEST(Fretboard, ENoteGoesToFretTwelveAndKeepsTheOpenName)
{
    Fretboard board = started();
    board.MarkNote(NaturalNote::E);
    // Strings 1 and 6 are already E when open, so position 0 reads "E" with or without the mark;
    // fret 12 is the check that tells.
    EXPECT_EQ(board.CellText(1, 12), "E");
    EXPECT_EQ(board.CellText(6, 12), "E");
    EXPECT_EQ(board.CellText(1, 0), "E");
    EXPECT_EQ(board.CellText(6, 0), "E");
}

TEST(Fretboard, MarksGatherAndRepeatingANoteChangesNothing)
{
    Fretboard once = started();
    once.MarkNote(NaturalNote::C);
    // Copied after the first mark, so the two boards differ only by the repeated MarkNote().
    Fretboard twice = once;
    twice.MarkNote(NaturalNote::C);
    EXPECT_EQ(snapshot(twice), snapshot(once));

    once.MarkNote(NaturalNote::G);
    // Two notes on six strings give 12 marks only because C and G share no fret on a string. The
    // loop then confirms each letter in its place, rows 0 and 4 of the table being C and G.
    EXPECT_EQ(marks(once).size(), 12u);
    for (int s = 1; s <= kStringCount; ++s) {
        EXPECT_EQ(once.CellText(s, typed::kStandard[0][s - 1]), "C");
        EXPECT_EQ(once.CellText(s, typed::kStandard[4][s - 1]), "G");
    }
}

TEST(Fretboard, ClearEmptiesTheFretsOnly)
{
    Fretboard board = started();
    // A tuning other than the starting one, so that a Clear() which fell back to standard tuning
    // would show.
    board.SelectTuning(Tuning::OpenG);
    for (NaturalNote note : kNaturalNotes)
        board.MarkNote(note);
    // Seven notes on six strings, with no two notes sharing a cell: 7 x 6 = 42.
    EXPECT_EQ(marks(board).size(), 42u);
    board.Clear();
    EXPECT_TRUE(marks(board).empty());
    EXPECT_EQ(openNames(board), namesOf(Tuning::OpenG));
    EXPECT_EQ(board.title(), titleOf(Tuning::OpenG));
    EXPECT_EQ(board.currentTuning(), Tuning::OpenG);
}

TEST(Fretboard, TuningChangeRenamesStringsAndKeepsMarks)
{
    Fretboard board = started();
    board.MarkNote(NaturalNote::A);
    const Marked standardMarks = marks(board);
    board.SelectTuning(Tuning::OpenA);
    EXPECT_EQ(openNames(board), namesOf(Tuning::OpenA));
    EXPECT_EQ(board.title(), titleOf(Tuning::OpenA));
    EXPECT_EQ(marks(board), standardMarks);

    board.MarkNote(NaturalNote::A);
    // Both tunings' frets of A, once each, in board order.
    Marked both = marksOf({"A in standard", Tuning::Normal, NaturalNote::A, "A"});
    const Marked openA = marksOf({"A in open A", Tuning::OpenA, NaturalNote::A, "A"});
    both.insert(both.end(), openA.begin(), openA.end());
    // Tuples sort by string, then fret, as marks() lists them. The sort must come before
    // std::unique, which drops only neighbouring equals: string 5 is an open A in both tunings, so
    // (5, 12, "A") occurs twice and has to be folded into one.
    std::sort(both.begin(), both.end());
    both.erase(std::unique(both.begin(), both.end()), both.end());
    EXPECT_EQ(marks(board), both);
}

TEST(Fretboard, TheLastWriteWins)
{
    // Cell (2, 1) is C in standard tuning, a semitone above B, and D in open A, a semitone above
    // C#. Changing the tuning between the marks makes two letters meet in one cell.
    Fretboard board = started();
    board.MarkNote(NaturalNote::C);
    EXPECT_EQ(board.CellText(2, 1), "C");
    board.SelectTuning(Tuning::OpenA);
    board.MarkNote(NaturalNote::D);
    EXPECT_EQ(board.CellText(2, 1), "D");
}

namespace {

// Records what the board reports, as a view would.
struct Recorder : FretboardListener {
    Grid cells;
    std::string title;
    Tuning tuning = Tuning::Normal;
    int cellCalls = 0, titleCalls = 0, tuningCalls = 0;

    // Position 0 comes through here too, when an open name changes. The assignment copies the
    // characters, so the record does not depend on the view after the call.
    void cellChanged(int string, int position, std::string_view text) override
    {
        cells[string - 1][position] = text;
        ++cellCalls;
    }
    void titleChanged(std::string_view text) override
    {
        title = text;
        ++titleCalls;
    }
    void tuningChanged(Tuning t) override
    {
        tuning = t;
        ++tuningCalls;
    }
    // Zeroes the counts only. The cells, title and tuning must keep gathering, because the random
    // walk compares them with the whole board after each step.
    void reset() { cellCalls = titleCalls = tuningCalls = 0; }
};

} // namespace

TEST(Fretboard, ChoosingTheCurrentTuningReportsNothing)
{
    Fretboard board = started();
    board.SelectTuning(Tuning::OpenA);
    board.MarkNote(NaturalNote::B);
    const Grid before = snapshot(board);
    Recorder recorder;
    // Attached after the setup, so the counts cover nothing but the repeated SelectTuning().
    board.setListener(&recorder);
    board.SelectTuning(Tuning::OpenA);
    EXPECT_EQ(snapshot(board), before);
    EXPECT_EQ(board.title(), titleOf(Tuning::OpenA));
    EXPECT_EQ(recorder.cellCalls + recorder.titleCalls + recorder.tuningCalls, 0);
}

TEST(Fretboard, OutOfRangeCellsThrow)
{
    const Fretboard board = started();
    for (auto [string, position] : {std::pair{0, 0}, {7, 0}, {1, -1}, {1, 13}, {-3, 5}})
        EXPECT_THROW(static_cast<void>(board.CellText(string, position)), std::out_of_range)
            << string << "," << position;
    Fretboard other = started();
    EXPECT_THROW(other.SelectTuning(static_cast<Tuning>(9)), std::out_of_range);
    EXPECT_THROW(other.MarkNote(static_cast<NaturalNote>(-1)), std::out_of_range);
    // A rejected command must leave nothing half done: the board still equals one that was only
    // started.
    EXPECT_EQ(snapshot(other), snapshot(board));
    EXPECT_EQ(other.title(), board.title());
}

// Thousands of random commands, each checked against a plain board that the
// test keeps itself from the typed tables, and against what the listener saw.
TEST(Fretboard, RandomWalkMatchesAReferenceBoard)
{
    // The fixed seed makes a failing step come up again on the next run. Another standard library
    // may draw different numbers from the distributions, so step numbers compare only within one.
    std::mt19937 random(20261220);
    Grid reference;
    for (int s = 1; s <= kStringCount; ++s)
        reference[s - 1][0] = typed::kOpenNames[0][s - 1];
    std::size_t referenceTuning = 0;

    Recorder recorder;
    Fretboard board;
    // Set before Initialise(), because the recorder starts empty and learns the open names and the
    // title only from reports.
    board.setListener(&recorder);
    board.Initialise();

    for (int step = 0; step < 20000; ++step) {
        recorder.reset();
        const Grid before = reference;
        const std::size_t tuningBefore = referenceTuning;
        const int command = std::uniform_int_distribution<int>(0, 9)(random);
        // Of ten values, 0 to 6 mark a note, 7 clears, and 8 and 9 choose a tuning. Clearing is
        // rare, so marks pile up and overwrite each other across tunings.
        if (command < 7) {
            const auto note = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 6)(random));
            board.MarkNote(kNaturalNotes[note]);
            for (int s = 1; s <= kStringCount; ++s)
                reference[s - 1][typed::tableOf(kTunings[referenceTuning])[note][s - 1]] = typed::kLetters[note];
        } else if (command == 7) {
            board.Clear();
            // Skips the first element of each row, the open name, which Clear() must keep.
            for (auto &row : reference)
                std::fill(row.begin() + 1, row.end(), std::string());
        } else {
            // May draw the tuning already in use, in which case no report is expected.
            referenceTuning = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 2)(random));
            board.SelectTuning(kTunings[referenceTuning]);
            for (int s = 1; s <= kStringCount; ++s)
                reference[s - 1][0] = typed::kOpenNames[referenceTuning][s - 1];
        }

        // ASSERT stops at the first wrong step; later steps would mostly repeat the same
        // difference.
        ASSERT_EQ(snapshot(board), reference) << "step " << step;
        ASSERT_EQ(recorder.cells, reference) << "step " << step;
        ASSERT_EQ(board.currentTuning(), kTunings[referenceTuning]);
        ASSERT_EQ(recorder.tuning, kTunings[referenceTuning]);
        ASSERT_EQ(board.title(), typed::kTitles[referenceTuning]);
        ASSERT_EQ(recorder.title, typed::kTitles[referenceTuning]);

        // Counts the cells whose text differs, not the cells written. Marking a note again expects
        // 0 calls, and going from standard to open G expects 3, as strings 1, 5 and 6 change from
        // E, A, E to D, G, D.
        int changedCells = 0;
        for (int s = 0; s < kStringCount; ++s) {
            for (int p = 0; p < kPositionCount; ++p)
                changedCells += before[s][p] != reference[s][p];
        }
        ASSERT_EQ(recorder.cellCalls, changedCells) << "only changed cells are reported";
        ASSERT_EQ(recorder.tuningCalls, tuningBefore != referenceTuning ? 1 : 0);
        ASSERT_EQ(recorder.titleCalls, tuningBefore != referenceTuning ? 1 : 0);
    }
}
