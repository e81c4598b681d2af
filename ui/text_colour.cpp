/*
 * Picks a text colour that reads on a given background. readableOn tries its candidates in order
 * of preference and measures each with contrastRatio, which compares the relative luminance of the
 * two colours.
 */
#include "text_colour.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace textColour {

namespace {

// Relative luminance of an sRGB colour.
double luminance(const QColor &colour)
{
    // Undoes the sRGB gamma of a 0 to 1 component, because the weights below hold for linear
    // light. They add up to 1, so white has luminance 1 and black 0.
    const auto linear = [](float component) {
        constexpr double kLinearBelow = 0.04045;
        constexpr double kLinearSlope = 12.92;
        constexpr double kOffset = 0.055;
        constexpr double kGamma = 2.4;
        return component <= kLinearBelow ? component / kLinearSlope
                                         : std::pow((component + kOffset) / (1 + kOffset), kGamma);
    };
    constexpr double kRed = 0.2126;
    constexpr double kGreen = 0.7152;
    constexpr double kBlue = 0.0722;
    return kRed * linear(colour.redF()) + kGreen * linear(colour.greenF()) + kBlue * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    // Keeps the divisor above zero: black on white gives 1.05 / 0.05 = 21.
    constexpr double kFlare = 0.05;
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + kFlare) / (std::min(first, second) + kFlare);
}

QColor readableOn(const QColor &background, const QColor &schemeText)
{
    const QColor styleText = QApplication::style()->standardPalette().color(QPalette::WindowText);
    for (const QColor &candidate : {schemeText, styleText}) {
        if (contrastRatio(candidate, background) >= kSmallTextContrast)
            return candidate;
    }
    return Qt::black;
}

} // namespace textColour
