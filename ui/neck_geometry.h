#pragma once

#include "music.h"

#include <QColor>
#include <QRect>

#include <algorithm>
#include <array>
#include <cstddef>

// The neck as drawn, in twips (1/1440 inch) from the top-left corner of the
// client area. Everything converts through toPixels at the window's logical
// DPI, the DPI its fonts are sized by, so the neck keeps its size in inches
// together with its texts: 15 twips to the pixel at 96 dpi. With Qt's
// high-DPI scaling the logical DPI stays near 96 and the scaling does the rest.
namespace neck {

inline constexpr int kTwipsPerInch = 1440;
// The DPI the line widths below are given for.
inline constexpr int kBaseDpi = 96;

// To the nearest pixel.
constexpr int toPixels(int twips, int dpi)
{
    return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// Edges convert, not sizes, so that touching rectangles keep touching.
constexpr QRect toPixels(int left, int top, int width, int height, int dpi)
{
    const int x = toPixels(left, dpi);
    const int y = toPixels(top, dpi);
    return {x, y, toPixels(left + width, dpi) - x, toPixels(top + height, dpi) - y};
}

// A line is a whole number of pixels, its 96-dpi width scaled to the nearest
// pixel and never thinner than one. Halves go to the even width, as Qt's own
// scaling of a line comes out on average: the strings are 1 and 2 pixels at
// 96 and at 120 dpi, 2 and 3 at 144.
constexpr int lineWidth(int pixelsAtBaseDpi, int dpi)
{
    const int scaled = pixelsAtBaseDpi * dpi;
    int width = scaled / kBaseDpi;
    const int twiceRest = 2 * (scaled % kBaseDpi);
    if (twiceRest > kBaseDpi || (twiceRest == kBaseDpi && width % 2 == 1))
        ++width;
    return std::max(1, width);
}

inline constexpr int kClientWidth = 8475;
inline constexpr int kClientHeight = 2400;

inline constexpr int kNeckLeft = 480;
inline constexpr int kNeckTop = 360;
inline constexpr int kNeckWidth = 7695;
inline constexpr int kNeckHeight = 1455;

inline constexpr int kNutX = 600;
// Frets 1 to 11; the twelfth fret space ends at the neck's right edge. The
// spaces narrow along the neck: 720 for frets 1 to 5, 600 to 10, then 480.
inline constexpr std::array kFretX{1320, 2040, 2760, 3480, 4200, 4800, 5400, 6000, 6600, 7200, 7680};
inline constexpr int kFretLineTop = 360;
inline constexpr int kFretLineBottom = 1800;

// Frets 3, 5, 7 and 9 between strings 3 and 4; fret 12 has one dot between
// strings 2 and 3 and one between strings 4 and 5.
inline constexpr int kDotDiameter = 255;
struct DotCorner {
    int left;
    int top;
};
inline constexpr std::array<DotCorner, 6> kDots{{
    {2280, 960},
    {3720, 960},
    {5040, 960},
    {6240, 960},
    {7800, 720},
    {7800, 1200},
}};

inline constexpr int kStringLeft = 480;
inline constexpr int kStringRight = 8160;
inline constexpr std::array<int, kStringCount> kStringY{480, 720, 960, 1200, 1440, 1680};
// Pixels at 96 dpi: the three wound bass strings are drawn twice as thick.
constexpr int stringWidthPixels(int string)
{
    return string <= 3 ? 1 : 2;
}

// Each row of cells straddles its string, which runs 120 below the row's top.
inline constexpr std::array<int, kStringCount> kRowTop{360, 600, 840, 1080, 1320, 1560};
inline constexpr int kCellHeight = 255;
inline constexpr int kOpenCellLeft = 240;
inline constexpr int kOpenCellWidth = 255;
inline constexpr int kFretCellWidth = 135;
inline constexpr std::array<int, kFretCount> kFretCellLeft{840,  1560, 2280, 3000, 3720, 4440,
                                                           5040, 5640, 6240, 6840, 7320, 7800};

// A cell's columns, position 0 the open string's name.
struct CellColumns {
    int left;
    int width;
};
constexpr CellColumns cellColumns(int position)
{
    if (position == kOpenPosition)
        return {kOpenCellLeft, kOpenCellWidth};
    return {kFretCellLeft.at(static_cast<std::size_t>(position - 1)), kFretCellWidth};
}

inline constexpr int kFretNumberTop = 1920;
inline constexpr std::array<int, kFretCount> kFretNumberLeft{960,  1680, 2400, 3120, 3840, 4560,
                                                             5160, 5760, 6360, 6960, 7440, 7920};
// Wide enough for one digit or for two.
inline constexpr int kOneDigitWidth = 135;
inline constexpr int kTwoDigitWidth = 255;

// Width at 96 dpi of the nut, the frets and the neck's border.
inline constexpr int kLinePixels = 1;

// The focus marks, shown while the focus came from the keyboard: frames this
// many pixels wide at 96 dpi, whole pixels at any DPI as the lines are.
inline constexpr int kFocusMarkPixels = 2;
// The neck's frame runs this far inside the client area's edges, clear of
// the window's own frame and menu bar, whose colours are the scheme's.
inline constexpr int kNeckMarkInset = 30;
// A cell's frame runs round its text, clear of the ink by a pixel at 96 dpi:
// its sides and top this far outside the cell, since a letter fills its
// cell's width, and its bottom edge this far below the cell's top, in the
// room between the letter and the next row's, whose tops are 240 lower.
inline constexpr int kCellMarkOutside = 45;
inline constexpr int kCellMarkBottom = 225;

inline constexpr QColor kBackground{224, 224, 224};
inline constexpr QColor kNeckFill{255, 192, 128};
inline constexpr QColor kNeckBorder{192, 64, 0};
inline constexpr QColor kNut{192, 64, 0};
inline constexpr QColor kFret{0, 0, 0};
inline constexpr QColor kString{128, 128, 128};
// A navy at least 3:1 against the wood, the background, the strings, the
// neck's border and a light dot; a dark dot gets a rim of wood around it.
inline constexpr QColor kFocusMark{0, 0, 96};

} // namespace neck
