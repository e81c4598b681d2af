/*
 * Turns the neck's cell texts and the tuning caption into lines of speech, and maps text offsets
 * back to the cells they name. parts() builds the lines on demand and keeps them until setTuning()
 * or cellsChanged() empties the list; text, caret, line and place lookups all go through it, so
 * their offsets agree. A command is bracketed by startChange() and endChange(), which hand back
 * the old text and record what caret() should point at.
 */
#include "board_reading.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

const QString kNoMarks = QStringLiteral("しるし なし");
const auto kLineFeed = QLatin1Char('\n');
const auto kSpace = QLatin1Char(' ');

// Words the voice has no reading for or spells out, and what it says
// instead. A full-width Latin letter it does not say at all: it gets its
// plain form after a space.
constexpr std::array<std::pair<const char16_t *, const char16_t *>, 4> kSpokenWords{{
    {u"Fretla", u"フレットラ "},
    {u"終了", u"しゅうりょう"},
    {u"#", u" シャープ"},
    {u"(", u" "},
}};
constexpr char16_t kFullWidthA = u'Ａ';
constexpr char16_t kFullWidthZ = u'Ｚ';

QString letterText(NaturalNote note)
{
    const std::string_view letter = letterOf(note);
    return QString::fromUtf8(letter.data(), static_cast<qsizetype>(letter.size()));
}

} // namespace

void BoardReading::setTuning(const QString &caption)
{
    m_tuning = caption;
    // The caption opens the last part, so parts already built would still speak the old one.
    m_parts.clear();
}

void BoardReading::startChange()
{
    // Has to run before the cells change, since text() can rebuild from whatever the cells hold at
    // that moment.
    m_textBefore = text();
}

QString BoardReading::endChange(Change change, const QString &letter)
{
    m_lastChange = change;
    m_lastLetter = letter;
    m_wholeRead = false;
    // Without a preceding startChange() this falls back to the present text, so the caller sees no
    // difference between before and after.
    QString before = m_textBefore.value_or(text());
    m_textBefore.reset();
    return before;
}

QString BoardReading::spoken(const QString &shown)
{
    QString said = shown;
    for (const auto &[word, saying] : kSpokenWords)
        said.replace(QString::fromUtf16(word), QString::fromUtf16(saying));
    said.remove(QLatin1Char(')'));
    // Runs from the end because each replacement turns one character into two, which shifts only
    // positions already visited. "Ａ#" has become "Ａ シャープ" by now, turns into " A シャープ" here, and
    // loses its leading space in simplified().
    for (qsizetype i = said.size() - 1; i >= 0; --i) {
        const char16_t letter = said[i].unicode();
        if (letter >= kFullWidthA && letter <= kFullWidthZ)
            said.replace(i, 1, QString(kSpace) + QChar(u'A' + (letter - kFullWidthA)));
    }
    return said.simplified();
}

QString BoardReading::placeOf(int string, int position)
{
    const QString onString = QString::number(string) + QStringLiteral("げん ");
    if (position == kOpenPosition)
        return onString + QStringLiteral("かいほう");
    return onString + QString::number(position) + QStringLiteral("フレット");
}

QString BoardReading::cellName(const QString &text, int string, int position)
{
    return text.isEmpty() ? placeOf(string, position) : spoken(text) + kSpace + placeOf(string, position);
}

// A note's part names its letter once, then each of its places.
const std::vector<BoardReading::Part> &BoardReading::parts() const
{
    // Empty can only mean not built yet: the tuning part is added on every build, even for a bare
    // neck.
    if (!m_parts.empty())
        return m_parts;
    for (NaturalNote note : kNaturalNotes) {
        const QString letter = letterText(note);
        Part marks{letter, {}};
        for (int string = 1; string <= kStringCount; ++string) {
            for (int fret = 1; fret <= kFretCount; ++fret) {
                // Only a text equal to the plain letter counts, so a cell with anything more in it
                // is left out of the marks.
                if (m_cells.cellText(string, fret) == letter) {
                    marks.text += kSpace + placeOf(string, fret);
                    marks.places.push_back({string, fret});
                }
            }
        }
        if (!marks.places.empty())
            m_parts.push_back(std::move(marks));
    }
    if (m_parts.empty())
        m_parts.push_back({kNoMarks, {}});
    Part tuning{spoken(m_tuning), {}};
    for (int string = 1; string <= kStringCount; ++string) {
        tuning.text
            += kSpace + placeOf(string, kOpenPosition) + kSpace + spoken(m_cells.cellText(string, kOpenPosition));
        tuning.places.push_back({string, kOpenPosition});
    }
    m_parts.push_back(std::move(tuning));
    return m_parts;
}

QString BoardReading::text() const
{
    QStringList lines;
    for (const Part &part : parts())
        lines << part.text;
    return lines.join(kLineFeed);
}

QString BoardReading::whole() const
{
    return text().replace(kLineFeed, kSpace);
}

int BoardReading::startOf(std::size_t part) const
{
    // The extra one per part is the line feed that text() puts between lines. After "C 5げん 3フレット",
    // 11 characters long, the next part starts at 12.
    int offset = 0;
    for (std::size_t i = 0; i < part; ++i)
        offset += static_cast<int>(parts()[i].text.size()) + 1;
    return offset;
}

std::size_t BoardReading::partAt(int offset) const
{
    const std::vector<Part> &all = parts();
    int end = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        end += static_cast<int>(all[i].text.size()) + 1;
        // A line feed belongs to the line it ends: offset 11 in that example is still part 0, and
        // 12 is part 1. An offset past the end falls to the last part.
        if (offset < end)
            return i;
    }
    return all.size() - 1;
}

// The part the last command changed; the first after Clear.
int BoardReading::caret() const
{
    const std::vector<Part> &all = parts();
    if (m_lastChange == Change::Tuning)
        return startOf(all.size() - 1);
    if (m_lastChange == Change::Note) {
        // The space after the letter makes the match a whole word. A letter with no marks has no
        // such part, and the caret then goes to 0.
        const auto found = std::find_if(
            all.cbegin(), all.cend(), [this](const Part &part) { return part.text.startsWith(m_lastLetter + kSpace); });
        if (found != all.cend())
            return startOf(static_cast<std::size_t>(found - all.cbegin()));
    }
    return 0;
}

QString BoardReading::lineAt(int offset, int *start, int *end) const
{
    const std::size_t part = partAt(offset);
    *start = startOf(part);
    const QString &line = parts()[part].text;
    // The last line has no line feed, so its end equals the length of the text; the end is
    // exclusive for every line.
    const bool last = part + 1 == parts().size();
    *end = *start + static_cast<int>(line.size()) + (last ? 0 : 1);
    return last ? line : line + kLineFeed;
}

std::vector<BoardReading::Place> BoardReading::placesAt(int offset) const
{
    return parts()[partAt(offset)].places;
}
