#pragma once

class QColor;

// Texts over the fixed colours of the neck and its background must read in
// any colour scheme. WCAG 2 asks 4.5 : 1 of small text against what it sits
// on; a dark scheme's near-white text reaches about 1.2 : 1 on the light grey.
namespace textColour {

inline constexpr double kSmallTextContrast = 4.5;
// What WCAG 2 asks of a focus mark against the colours next to it.
inline constexpr double kFocusMarkContrast = 3;

// WCAG 2 contrast ratio, 1 to 21.
double contrastRatio(const QColor &a, const QColor &b);

// The scheme's own text colour where it reads on the background, else the
// style's light-scheme text colour, else black.
QColor readableOn(const QColor &background, const QColor &schemeText);

} // namespace textColour
