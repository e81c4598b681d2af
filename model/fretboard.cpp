/*
 * Keeps the text grid, tuning and title of a guitar neck and reports changes to an optional
 * listener. The commands write through setCell and setTitle, which store the new value before
 * notifying and stay silent when nothing differs.
 */
#include "fretboard.h"

void Fretboard::Initialise()
{
    for (int position = kOpenPosition; position <= kFretCount; ++position) {
        for (int string = 1; string <= kStringCount; ++string)
            setCell(string, position, {});
    }
    setTitle(TitleText(Tuning::Normal));
    for (int string = 1; string <= kStringCount; ++string)
        setCell(string, kOpenPosition, openStringName(Tuning::Normal, string));
}

void Fretboard::MarkNote(NaturalNote note)
{
    const std::string_view letter = letterOf(note);
    // fretOf yields 1 to 12, so open-string names are never overwritten: in Normal, A on string 1
    // (E) is 9 - 4 = fret 5, while E gives 0 and goes to fret 12.
    for (int string = 1; string <= kStringCount; ++string)
        setCell(string, fretOf(m_tuning, note, string), letter);
}

void Fretboard::Clear()
{
    // Starts at 1 to keep the open-string names.
    for (int position = 1; position <= kFretCount; ++position) {
        for (int string = 1; string <= kStringCount; ++string)
            setCell(string, position, {});
    }
}

void Fretboard::SelectTuning(Tuning tuning)
{
    const std::string_view title = TitleText(tuning); // throws for a value that is no tuning, before any change
    if (tuning != m_tuning) {
        m_tuning = tuning;
        if (m_listener)
            m_listener->tuningChanged(tuning);
    }
    setTitle(title);
    writeOpenStringNames();
}

const std::string &Fretboard::CellText(int string, int position) const
{
    checkString(string);
    checkPosition(position);
    // Strings count from 1, so they shift down by one; position 0 is a real column.
    return m_cells[static_cast<std::size_t>(string - 1)][static_cast<std::size_t>(position)];
}

void Fretboard::setCell(int string, int position, std::string_view text)
{
    checkString(string);
    checkPosition(position);
    std::string &cell = m_cells[static_cast<std::size_t>(string - 1)][static_cast<std::size_t>(position)];
    if (cell == text)
        return;
    cell = text;
    if (m_listener)
        m_listener->cellChanged(string, position, cell);
}

void Fretboard::setTitle(std::string_view title)
{
    if (m_title == title)
        return;
    m_title = title;
    if (m_listener)
        m_listener->titleChanged(m_title);
}

// Reads m_tuning, so SelectTuning must assign it first. Going from Normal to OpenG reports only
// strings 1, 5 and 6.
void Fretboard::writeOpenStringNames()
{
    for (int string = 1; string <= kStringCount; ++string)
        setCell(string, kOpenPosition, openStringName(m_tuning, string));
}
