#pragma once

#include <QColor>
#include <QRect>

#include <array>
#include <cstddef>

// The neck as the drawing gives it, typed from the drawing rather than taken
// from the program, so that the window tests hold the program to it. Lengths
// are in twips (1/1440 inch) from the top-left corner of the client area;
// every one of them is a whole pixel at 96 dpi.
namespace drawing {

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kBaseDpi = 96;

// Logical pixels at the base DPI, where twips are exact.
constexpr int at96(int twips)
{
    return twips * kBaseDpi / kTwipsPerInch;
}
template<std::size_t N> constexpr std::array<int, N> at96(const std::array<int, N> &twips)
{
    std::array<int, N> pixels{};
    for (std::size_t i = 0; i < N; ++i)
        pixels[i] = at96(twips[i]);
    return pixels;
}

inline constexpr int kClientWidth = 8475;
inline constexpr int kClientHeight = 2400;

// The neck's border, its outer edges; at 96 dpi its right and bottom lines
// are the last pixel column and row inside these.
inline constexpr int kNeckLeft = 480;
inline constexpr int kNeckTop = 360;
inline constexpr int kNeckRight = 8175;
inline constexpr int kNeckBottom = 1815;

inline constexpr int kNutX = 600;
inline constexpr std::array kFretX{1320, 2040, 2760, 3480, 4200, 4800, 5400, 6000, 6600, 7200, 7680}; // frets 1 to 11
// The nut and the frets run from the neck's top edge to here.
inline constexpr int kLinesTop = 360;
inline constexpr int kLinesBottom = 1800;

inline constexpr std::array kStringY{480, 720, 960, 1200, 1440, 1680}; // strings 1 to 6
inline constexpr int kStringLeft = 480;
inline constexpr int kStringRight = 8160;

// Line widths in logical pixels: 1, and 2 for the three bass strings, at
// 96 dpi, scaled to whole pixels at the DPIs the tests run at.
struct LineWidths {
    int dpi;
    int thin;  // nut, frets, the neck's border, strings 1 to 3
    int thick; // strings 4 to 6
};
inline constexpr std::array<LineWidths, 3> kLineWidths{{{96, 1, 2}, {120, 1, 2}, {144, 2, 3}}};
inline constexpr int kThickFromString = 4;

// The dots' top-left corners: frets 3, 5, 7 and 9 between strings 3 and 4,
// and two at fret 12.
inline constexpr int kDotDiameter = 255;
struct Corner {
    int left;
    int top;
};
inline constexpr std::array<Corner, 6> kDots{
    {{2280, 960}, {3720, 960}, {5040, 960}, {6240, 960}, {7800, 720}, {7800, 1200}}};

// The cells: the string names at position 0, then one per fret; the fret
// numbers below the neck, Label7(0) to Label7(11).
inline constexpr std::array kRowTop{360, 600, 840, 1080, 1320, 1560}; // strings 1 to 6
inline constexpr int kCellHeight = 255;
inline constexpr int kOpenCellLeft = 240;
inline constexpr int kOpenCellWidth = 255;
inline constexpr std::array kFretCellLeft{840, 1560, 2280, 3000, 3720, 4440, 5040, 5640, 6240, 6840, 7320, 7800};
inline constexpr int kFretCellWidth = 135;
inline constexpr int kNumberTop = 1920;
inline constexpr std::array kNumberLeft{960, 1680, 2400, 3120, 3840, 4560, 5160, 5760, 6360, 6960, 7440, 7920};
inline constexpr int kOneDigitWidth = 135;
inline constexpr int kTwoDigitWidth = 255;

struct Box {
    int left;
    int top;
    int width;
    int height;
};
// Label<string>(position): strings 1 to 6 at positions 0 to 12, and 7, the
// fret numbers, at 0 to 11.
constexpr Box cellBox(int string, int position)
{
    const auto at = [](const auto &lefts, int index) { return lefts[static_cast<std::size_t>(index)]; };
    constexpr int kNumbersRow = 7;
    constexpr int kOneDigitNumbers = 9;
    if (string == kNumbersRow)
        return {at(kNumberLeft, position), kNumberTop, position < kOneDigitNumbers ? kOneDigitWidth : kTwoDigitWidth,
                kCellHeight};
    const int top = at(kRowTop, string - 1);
    if (position == 0)
        return {kOpenCellLeft, top, kOpenCellWidth, kCellHeight};
    return {at(kFretCellLeft, position - 1), top, kFretCellWidth, kCellHeight};
}

constexpr QRect at96(const Box &box)
{
    return {at96(box.left), at96(box.top), at96(box.width), at96(box.height)};
}

// The texts: nine points, bold.
inline constexpr int kFontPoints = 9;

// The fixed colours; the dots are the scheme's Base colour.
inline constexpr QColor kBackground{224, 224, 224};
inline constexpr QColor kNeckFill{255, 192, 128};
inline constexpr QColor kNeckBorder{192, 64, 0}; // the nut too
inline constexpr QColor kFret{0, 0, 0};
inline constexpr QColor kString{128, 128, 128};

} // namespace drawing
