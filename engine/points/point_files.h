#pragma once
// Point files: the TXT (INI sections), CSV and XML layouts in which users keep
// their control points. Plain readers and writers over a sequence of points, shared
// by the desktop program and the command-line tool.
#include "engine/points/control_point.h"

#include <QString>

#include <functional>
#include <vector>

namespace tessaryx {

// Where a reader puts what it reads.
struct PointFileSink {
    std::function<void()> clear;                    // the reader empties the table before its first append
    std::function<void()> onRecord;                 // every record met (the window switches "Привязка" on)
    std::function<bool(int& x, int& y)> testPoint;  // accept (may move the point onto the border) or decline; null = accept
    std::function<void(const ControlPoint& point)> append;  // number set, from 1 in file order
    // Asked every few thousand records; true stops the reading where it is,
    // without an error (the caller knows why). Null = never.
    std::function<bool()> cancelled;
};

enum class PointFileFormat { None, Txt, Csv, Xml };

// By extension, case-insensitive; None otherwise.
PointFileFormat pointFileFormatFromName(const QString& fileName);

// The readers throw std::runtime_error on a file error or a bad value; points
// appended before the error stay. They never guess: a CSV line with another
// number of fields than the layout's, a TXT point without an integer Pixel or
// Line, or a TXT file whose numbered sections break off before the last one
// is refused, naming the line or the point.
// CSV comes in two forms, told apart by the first line that holds a point:
// the program's own (fields separated by "," and empty fields dropped, "." as
// the decimal point) and the one Russian spreadsheets save (fields separated
// by ";", the decimal point "," or ".").
void loadPointsTxt(const QString& fileName, const PointFileSink& sink);
void loadPointsCsv(const QString& fileName, const PointFileSink& sink);
void loadPointsXml(const QString& fileName, const PointFileSink& sink);
// By extension; false (nothing read) for other extensions.
bool loadPoints(const QString& fileName, const PointFileSink& sink);

// Writers replace the file only when completely written; throw
// std::runtime_error naming the file. Points are written in vector order (their
// numbers are not stored); an empty longitude or latitude is written as 0.
void savePointsTxt(const QString& fileName, const std::vector<ControlPoint>& points);
void savePointsCsv(const QString& fileName, const std::vector<ControlPoint>& points);
void savePointsXml(const QString& fileName, const std::vector<ControlPoint>& points);
// By extension; false (nothing written) for other extensions.
bool savePoints(const QString& fileName, const std::vector<ControlPoint>& points);

// The out-of-picture rule with the answer already known: inside -> true
// unchanged; outside and moveToBorder -> clamped, true; else false.
// Negative x or y count as outside and go to the left/top border.
bool isPointInside(int x, int y, int width, int height);
void clampPointToPicture(int& x, int& y, int width, int height);
bool applyOutsideAnswer(int& x, int& y, int width, int height, bool moveToBorder);

// The question asked for a point outside the picture (its caption is msg::PointLoadCaption).
QString pointOutsideQuestion(int x, int y);

// The extension with its dot (".txt"), found after the last "/", "\" or ":";
// empty when the name has none.
QString pointFileExtension(const QString& fileName);

}  // namespace tessaryx
