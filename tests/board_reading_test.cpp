// The neck's reading on its own, with no window and no screen reader: the
// board's texts and the last command in, the reader's text, caret, lines
// and places out.
#include "board_reading.h"
#include "typed_positions.h"

#include <QTest>

namespace {

using Place = BoardReading::Place;

// Indexed by the value of Tuning, so the order must follow the enum. The last letters are
// full-width; the reading is expected to give them as plain ones, "オープン A".
constexpr std::array<const char *, 3> kCaptions{"ノーマル", "オープンＡ", "オープンＧ"};

// The texts a neck shows, as a plain table, and its reading.
class Board : private BoardReading::Cells {
public:
    // Strings count from 1 and positions from 0, so string 1 at fret 5 is row 0, column 5. at()
    // throws on an index outside the table.
    QString cellText(int string, int position) const override
    {
        return m_texts.at(static_cast<std::size_t>(string - 1)).at(static_cast<std::size_t>(position));
    }
    void setCell(int string, int position, const QString &text)
    {
        m_texts.at(static_cast<std::size_t>(string - 1)).at(static_cast<std::size_t>(position)) = text;
        // Told only after the text is stored, so a reading that looks at the cells from here on
        // finds the new one.
        reading.cellsChanged();
    }

    // The board hands itself over as the Cells to read. That base is private, so the conversion
    // works only inside the class.
    BoardReading reading{*this};

private:
    std::array<std::array<QString, kPositionCount>, kStringCount> m_texts{};
};

// The board as the neck shows it in a tuning, with the notes marked.
void show(Board &board, Tuning tuning, std::initializer_list<NaturalNote> notes)
{
    const auto index = static_cast<std::size_t>(tuning);
    board.reading.setTuning(QString::fromUtf8(kCaptions[index]));
    for (int string = 1; string <= kStringCount; ++string) {
        const auto row = static_cast<std::size_t>(string - 1);
        board.setCell(string, kOpenPosition, QString::fromUtf8(typed::kOpenNames[index][row]));
        // Starts at fret 1 to keep the open string's name just written. Clearing every fret first
        // lets a second show() replace the notes of the one before.
        for (int fret = 1; fret <= kFretCount; ++fret)
            board.setCell(string, fret, {});
        // Each note gets one fret on each string. A note equal to the open string goes to fret 12,
        // not 0, as E on string 1 in the normal tuning does, so the open name is not overwritten.
        for (NaturalNote note : notes)
            board.setCell(string, typed::fretsOf(tuning, note)[row],
                          QString::fromLatin1(typed::kLetters[static_cast<std::size_t>(note)]));
    }
}

// The places run from string 1 upwards, and the vectors are compared in order. A in the normal
// tuning gives {1, 5}, {2, 10}, {3, 2}, {4, 7}, {5, 12}, {6, 5}.
std::vector<Place> placesOf(Tuning tuning, NaturalNote note)
{
    std::vector<Place> places;
    for (int string = 1; string <= kStringCount; ++string)
        places.push_back({string, typed::fretsOf(tuning, note)[static_cast<std::size_t>(string - 1)]});
    return places;
}

std::vector<Place> openStrings()
{
    std::vector<Place> places;
    for (int string = 1; string <= kStringCount; ++string)
        places.push_back({string, kOpenPosition});
    return places;
}

// The expected lines are typed out in full, so a mistake in the reading's own wording cannot slip
// into what it is compared with.
const QString kStandardLine = QStringLiteral("ノーマル 1げん かいほう E 2げん かいほう B 3げん かいほう G "
                                             "4げん かいほう D 5げん かいほう A 6げん かいほう E");
const QString kALine = QStringLiteral(
    "A 1げん 5フレット 2げん 10フレット 3げん 2フレット 4げん 7フレット 5げん 12フレット 6げん 5フレット");
const QString kELine = QStringLiteral(
    "E 1げん 12フレット 2げん 5フレット 3げん 9フレット 4げん 2フレット 5げん 7フレット 6げん 12フレット");

} // namespace

// Lets the places be a column of a test table. The macro has to stand outside any namespace and
// before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(std::vector<Place>)

class BoardReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test, and calls the slot of the same name with _data
    // first to fill its table.
    void linesAndCaret_data();
    void linesAndCaret();
    void askingChangesNothing();
    void endOfChangeGivesTheTextBefore();
    void spokenWords_data();
    void spokenWords();
    void cellNames_data();
    void cellNames();
};

void BoardReadingTest::linesAndCaret_data()
{
    // QFETCH finds a column by its name and type, so both must match the ones in linesAndCaret().
    QTest::addColumn<int>("tuning");
    QTest::addColumn<QList<int>>("notes"); // marked in this order, the last by the command
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<std::vector<Place>>("places"); // of the line at the caret

    const int standard = static_cast<int>(Tuning::Normal);
    const int a = static_cast<int>(NaturalNote::A);
    const int e = static_cast<int>(NaturalNote::E);
    const QString none = QStringLiteral("しるし なし");
    // The line for an unmarked neck names no cell, so its list of places is empty.
    QTest::newRow("nothing marked") << standard << QList<int>() << QStringList{none, kStandardLine} << 0
                                    << std::vector<Place>();
    QTest::newRow("A") << standard << QList{a} << QStringList{kALine, kStandardLine} << 0
                       << placesOf(Tuning::Normal, NaturalNote::A);
    QTest::newRow("A then E: E's line first, in the menu's order, and the caret on it")
        << standard << QList{a, e} << QStringList{kELine, kALine, kStandardLine} << 0
        << placesOf(Tuning::Normal, NaturalNote::E);
    QTest::newRow("E then A: the caret on A's line")
        << standard << QList{e, a} << QStringList{kELine, kALine, kStandardLine} << 1
        << placesOf(Tuning::Normal, NaturalNote::A);
    // A change of tuning puts the caret on the tuning's line, the second one here, whose places
    // are the six open strings.
    QTest::newRow("open A: its C sharp in words")
        << static_cast<int>(Tuning::OpenA) << QList<int>()
        << QStringList{none,
                       QStringLiteral("オープン A 1げん かいほう E 2げん かいほう C シャープ 3げん かいほう A 4げん "
                                      "かいほう E 5げん かいほう A 6げん かいほう E")}
        << 1 << openStrings();
}

// The command's line is the line at the caret, whatever offset in it a
// reader asks; the whole neck, for Home, has the same offsets in one line.
void BoardReadingTest::linesAndCaret()
{
    QFETCH(int, tuning);
    QFETCH(QList<int>, notes);
    QFETCH(QStringList, lines);
    QFETCH(int, caretLine);
    QFETCH(std::vector<Place>, places);
    Board board;
    BoardReading &reading = board.reading;
    std::initializer_list<NaturalNote> none{};
    show(board, static_cast<Tuning>(tuning), none);
    // Marks the notes one at a time, each as a command of its own. The rows "A then E" and "E then
    // A" end with the same cells, and only the last command sets their carets apart.
    for (int note : std::as_const(notes)) {
        reading.startChange();
        for (int string = 1; string <= kStringCount; ++string)
            board.setCell(string,
                          typed::fretsOf(static_cast<Tuning>(tuning),
                                         static_cast<NaturalNote>(note))[static_cast<std::size_t>(string - 1)],
                          QString::fromLatin1(typed::kLetters[static_cast<std::size_t>(note)]));
        reading.endChange(BoardReading::Change::Note,
                          QString::fromLatin1(typed::kLetters[static_cast<std::size_t>(note)]));
    }
    // With no note to mark, a command still has to end for the caret to have a line: Clear leads
    // to the first line, Tuning to the second.
    if (notes.isEmpty()) {
        reading.startChange();
        reading.endChange(tuning == static_cast<int>(Tuning::Normal) ? BoardReading::Change::Clear
                                                                     : BoardReading::Change::Tuning);
    }
    QCOMPARE(reading.text(), lines.join(QLatin1Char('\n')));
    int lineStart = 0;
    // The extra 1 is the newline after each line. For "E then A" the caret belongs at the length
    // of E's line plus 1.
    for (int line = 0; line < caretLine; ++line)
        lineStart += static_cast<int>(lines[line].size()) + 1;
    QCOMPARE(reading.caret(), lineStart);
    // The first, second and last characters of the line must all lead to the same line, bounds and
    // places.
    for (int offset : {lineStart, lineStart + 1, lineStart + static_cast<int>(lines[caretLine].size()) - 1}) {
        int start = -1;
        int end = -1;
        // Trimmed, so the comparison holds whether or not the line comes with its newline.
        QCOMPARE(reading.lineAt(offset, &start, &end).trimmed(), lines[caretLine]);
        QCOMPARE(start, lineStart);
        QCOMPARE(reading.text().mid(start, end - start).trimmed(), lines[caretLine]);
        QCOMPARE(reading.placesAt(offset), places);
    }
    QCOMPARE(reading.whole(), lines.join(QLatin1Char(' ')));
}

// A reader asks for the same things many times over, in any order, at any
// time: each answer is the same.
void BoardReadingTest::askingChangesNothing()
{
    Board board;
    BoardReading &reading = board.reading;
    show(board, Tuning::Normal, {NaturalNote::A, NaturalNote::E});
    // Both notes are marked but the command names A, so the caret belongs on the second line,
    // after E's, and not at offset 0.
    reading.endChange(BoardReading::Change::Note, QStringLiteral("A"));
    const QString text = reading.text();
    const int caret = reading.caret();
    int start = -1;
    int end = -1;
    const QString line = reading.lineAt(caret, &start, &end);
    for (int asked = 0; asked < 5; ++asked) {
        // Only a space stands where text() has a newline, so the two lengths must agree.
        QCOMPARE(reading.whole().size(), text.size());
        // Fresh values on each round, so an answer that left the bounds unset would not pass on
        // those of the round before.
        int again = -1;
        int againEnd = -1;
        QCOMPARE(reading.lineAt(caret, &again, &againEnd), line);
        QCOMPARE(reading.caret(), caret);
        QCOMPARE(reading.text(), text);
        QCOMPARE(again, start);
        QCOMPARE(againEnd, end);
    }
}

// What a reader held before the command, for the change it is told.
void BoardReadingTest::endOfChangeGivesTheTextBefore()
{
    Board board;
    BoardReading &reading = board.reading;
    show(board, Tuning::Normal, {});
    const QString before = reading.text();
    reading.startChange();
    // Empties and refills the cells one by one between start and end; the text handed back must
    // still be the one from before the first of these steps.
    show(board, Tuning::Normal, {NaturalNote::A});
    QCOMPARE(reading.endChange(BoardReading::Change::Note, QStringLiteral("A")), before);
    QCOMPARE(reading.text(), kALine + QLatin1Char('\n') + kStandardLine);
}

void BoardReadingTest::spokenWords_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("said");
    QTest::newRow("a full-width letter") << "オープンＧ"
                                         << "オープン G";
    // The name turns into kana, the brackets leave only a space between the words, and the
    // full-width letter becomes a plain one.
    QTest::newRow("the title") << "Fretla(オープンＡ)"
                               << "フレットラ オープン A";
    QTest::newRow("a kanji the voice has no reading for") << "終了"
                                                          << "しゅうりょう";
    QTest::newRow("a sharp") << "C#"
                             << "C シャープ";
    QTest::newRow("katakana as it is") << "クリア"
                                       << "クリア";
}

void BoardReadingTest::spokenWords()
{
    QFETCH(QString, shown);
    QFETCH(QString, said);
    QCOMPARE(BoardReading::spoken(shown), said);
}

void BoardReadingTest::cellNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("string");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::newRow("a letter on a fret") << "A" << 1 << 5 << "A 1げん 5フレット";
    // With no text the name begins at the string, with no space left in front.
    QTest::newRow("an empty fret") << "" << 6 << 1 << "6げん 1フレット";
    // Position 0 is said as the word for an open string, not as a fret number.
    QTest::newRow("an open string") << "E" << 1 << 0 << "E 1げん かいほう";
    QTest::newRow("an open C sharp") << "C#" << 2 << 0 << "C シャープ 2げん かいほう";
}

void BoardReadingTest::cellNames()
{
    QFETCH(QString, text);
    QFETCH(int, string);
    QFETCH(int, position);
    QFETCH(QString, name);
    QCOMPARE(BoardReading::cellName(text, string, position), name);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(BoardReadingTest)
#include "board_reading_test.moc"
