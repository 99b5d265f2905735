#pragma once
// The scale box and zoom arithmetic, kept free of widgets so that every rule
// can be checked on its own.
#include <QString>

#include <optional>

namespace tessaryx {

// Items of the scale box, in order; the last one fits the picture.
extern const char* const kScaleItems[8];
constexpr int kScaleItemCount = 8;
constexpr int kScaleItemFit = 7;   // "Изображение полностью"
constexpr int kScaleItem100 = 4;   // "100%"

// Zoom of a fixed scale box item (0..6); nothing for the fitting item or an invalid index.
std::optional<double> scaleItemZoom(int index);

// The text written into the scale box for a zoom: general form, 5 significant digits, "%".
QString formatZoomText(double zoom);

// The zoom a fit arrived at, as the box shows it: whole percent from 10 % up,
// two significant digits below ("41%", "3.7%").
QString formatFittedZoomText(double zoom);

// A typed scale text: every "%" removed, the rest a "."-decimal number.
// Returns false (value untouched) when it is not a number.
bool parseZoomText(const QString& text, double& zoom);

// "Увеличить": 10 points more, no upper bound.
double zoomInValue(double zoom);
// "Уменьшить": 10 points less, never below 10.
double zoomOutValue(double zoom);

// Percentage points one mouse-wheel notch changes the zoom by: zoom * 8 / 100
// rounded half-to-even, at least 1.
double wheelZoomStep(double zoom);

// min(view width / picture width, view height / picture height) * 100; 0 for an empty picture or view.
double fittingZoomFor(double viewWidth, double viewHeight, double pictureWidth, double pictureHeight);

}  // namespace tessaryx
