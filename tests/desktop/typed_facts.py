"""What the desktop tests know of Fretla, typed from the music and read off
the drawing, never taken from the program's own tables: each fact is typed
here once, and every test reads it from here."""

# Strings 1 (the highest, drawn at the top) to 6; positions 0 (the open
# string) to 12, of which 1 to 12 are frets.
STRINGS = range(1, 7)
POSITIONS = range(13)
FRETS = range(1, 13)

# The menus and their commands, as captioned.
FILE, TUNE, NOTE = "ファイル", "チューニング", "ノート"
CLEAR, QUIT = "クリア", "終了"
STANDARD, OPEN_A, OPEN_G = "ノーマル", "オープンＡ", "オープンＧ"
TUNINGS = [STANDARD, OPEN_A, OPEN_G]
NOTES = ["C", "D", "E", "F", "G", "A", "B"]

# The open strings' names, strings 1 to 6.
OPEN_NAMES = {
    STANDARD: ["E", "B", "G", "D", "A", "E"],
    OPEN_A: ["E", "C#", "A", "E", "A", "E"],
    OPEN_G: ["D", "B", "G", "D", "G", "D"],
}

# Where a note lies on each string, strings 1 to 6: counted in semitones up
# from the open string, each note once among frets 1 to 12.
FRETS_OF = {
    (STANDARD, "A"): [5, 10, 2, 7, 12, 5],
    (STANDARD, "B"): [7, 12, 4, 9, 2, 7],
    (STANDARD, "C"): [8, 1, 5, 10, 3, 8],
    (STANDARD, "E"): [12, 5, 9, 2, 7, 12],
    (STANDARD, "G"): [3, 8, 12, 5, 10, 3],
    (OPEN_A, "A"): [5, 8, 12, 5, 12, 5],
}


def title(tuning):
    return f"Fretla({tuning})"


def place(string, position):
    """How a cell says where it lies, in kana where the Japanese voice has
    no reading for the kanji the neck would show."""
    return f"{string}げん かいほう" if position == 0 else f"{string}げん {position}フレット"


# What a screen reader is given for a caption the Japanese voice would not
# say as it is shown: a full-width letter after a space, kana for a kanji.
SAID = {OPEN_A: "オープン A", OPEN_G: "オープン G", QUIT: "しゅうりょう"}


def said(caption):
    return SAID.get(caption, caption)


def said_title(tuning):
    """The window's title as a screen reader is given it: the program's name
    in kana, which the voice would spell out, and no brackets."""
    return f"フレットラ {said(tuning)}"


# The window's client area and the neck in it, in twips; pixels are twips x
# DPI / 1440, to the nearest pixel.
CLIENT_TWIPS = (8475, 2400)
NECK_TWIPS = (7695, 1455)


def pixels(twips, dpi=96):
    return (twips * dpi + 720) // 1440


def client_size(dpi=96):
    return tuple(pixels(t, dpi) for t in CLIENT_TWIPS)


# Colours of the drawing: the client area's background, the neck's wood and
# the lines that a text may touch (the neck's border, the frets, the strings).
BACKGROUND = (224, 224, 224)
WOOD = (255, 192, 128)
LINES = {(192, 64, 0), (128, 128, 128), (0, 0, 0)}

# Where the texts are drawn at 96 dpi, in pixels from the client area's top
# left: each string's row, the open-string names, the cells of frets 1 to 12,
# and the fret numbers below the neck.
ROW_TOPS = [24, 40, 56, 72, 88, 104]
CELL_HEIGHT = 17
NAME_LEFT, NAME_WIDTH = 16, 17
FRET_CELL_LEFTS = [56, 104, 152, 200, 248, 296, 336, 376, 416, 456, 488, 520]
FRET_CELL_WIDTH = 9
NUMBER_TOP = 128
NUMBER_LEFTS = [64, 112, 160, 208, 256, 304, 344, 384, 424, 464, 496, 528]
NUMBER_WIDTHS = [9] * 9 + [17] * 3
# A point of the background and one of the wood, from the client's top left.
BACKGROUND_POINT = (5, 5)
WOOD_POINT = (36, 28)
