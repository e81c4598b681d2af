#pragma once

#include "music.h"

#include <QString>

#include <optional>
#include <vector>

// What a screen reader is given of the neck, made from the texts the neck
// shows and where the reader's caret is. It is said by the only Japanese
// voice a Debian desktop has, espeak-ng's, which has no reading for some
// kanji and spells a Latin word letter by letter: so the reader is given
// the same words in kana where the voice needs them (1げん かいほう), never
// the kanji the neck would show.
//
// The neck reads as lines of parts: a line for each letter marked on the
// frets, in the order of the note menu, with its places string by string;
// "しるし なし" where there is none; then the tuning with the open strings'
// names. After a command the caret is at the start of the part it changed,
// so that the line at the caret is just that. The whole neck, every part in
// one line, is read after Home.
class BoardReading {
public:
    enum class Change { Note, Tuning, Clear };
    struct Place {
        int string = 0;
        int position = 0;
        bool operator==(const Place &) const = default;
    };
    // Where the reading finds the texts the neck shows: a cell's letter, an
    // open string's name, or none.
    class Cells {
    public:
        virtual ~Cells() = default;
        virtual QString cellText(int string, int position) const = 0;
    };

    // The cells outlive the reading.
    explicit BoardReading(const Cells &cells) : m_cells(cells) { }
    // The texts of the cells have changed.
    void cellsChanged() { m_parts.clear(); }
    void setTuning(const QString &caption);

    // A command is about to change the board; once it has, the caret goes
    // to the part it changed, the line of the letter for a note. Returns
    // the text as it was before the command.
    void startChange();
    QString endChange(Change change, const QString &letter = {});
    // From Home until the focus moves on, the reader has the whole neck.
    void setWholeRead(bool whole) { m_wholeRead = whole; }
    bool wholeRead() const { return m_wholeRead; }

    // The parts one line each, and the caret at the start of one of them.
    QString text() const;
    int caret() const;
    // The line that holds the offset, with its line feed.
    QString lineAt(int offset, int *start, int *end) const;
    // Every part in one line: the same offsets as text(), a space for each
    // line feed.
    QString whole() const;
    // The cells of the part at the offset; none for "しるし なし".
    std::vector<Place> placesAt(int offset) const;

    // A cell as it is read: its letter, then its place.
    static QString cellName(const QString &text, int string, int position);
    // Where a cell lies, as a player says it: "1げん 5フレット".
    static QString placeOf(int string, int position);
    // A text the window shows in the voice's words: "オープンＧ" is
    // "オープン G", "終了" is "しゅうりょう".
    static QString spoken(const QString &shown);

private:
    struct Part {
        QString text;
        std::vector<Place> places;
    };
    const std::vector<Part> &parts() const;
    std::size_t partAt(int offset) const;
    int startOf(std::size_t part) const;

    const Cells &m_cells;
    QString m_tuning;
    Change m_lastChange = Change::Clear;
    QString m_lastLetter;
    bool m_wholeRead = false;
    std::optional<QString> m_textBefore;
    // Made from the cells once after each change: a reader asks for the
    // text, its caret and its lines several times over for one command.
    mutable std::vector<Part> m_parts;
};
