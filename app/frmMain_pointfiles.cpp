// Loading and saving point files from the main window.
#include "frmMain.h"

#include <QCheckBox>
#include <QFileInfo>

#include "imageview.h"
#include "point_files.h"
#include "pointtable.h"
#include "uiservice.h"

using namespace tessaryx;

namespace {

// The last entry lists all three extensions together; it is the one selected when the dialog
// opens.
const QString kOpenFilter = QStringLiteral("TXT (*.txt);;CSV (*.csv);;XML (*.xml);;Все файлы (*.txt *.csv *.xml)");
// The order TXT, XML, CSV gives sdPointsFilterIndex 1, 2 and 3, the numbers that SavePoints and
// the extension table below switch on.
const QString kSaveFilters[] = {QStringLiteral("Текстовый файл (*.txt)"), QStringLiteral("XML (*.xml)"),
                                QStringLiteral("CSV (*.csv)")};

// Copies the rows in table order, optional geocoordinates included.
std::vector<ControlPoint> RowsOf(const TPointTable& table)
{
    std::vector<ControlPoint> rows;
    for (int i = 0; i < table.RecordCount(); ++i) {
        const TPointRow& r = table.Row(i);
        rows.push_back({r.Number, r.imgx, r.imgy, r.geox, r.geoy});
    }
    return rows;
}

} // namespace

void TfMain::OpenPointsDialog()
{
    // All three kinds are offered at first.
    QString selected = QStringLiteral("Все файлы (*.txt *.csv *.xml)");
    const QString fn = Ui().GetOpenFileName(this, QStringLiteral("Загрузка точек привязки"), QString(), kOpenFilter,
                                            &selected);
    if (!fn.isEmpty())
        OpenPoints(fn);
}

void TfMain::OpenPoints(const QString& fn)
{
    // This outer guard spans the whole load, including the guard each loader opens, so the points
    // are redrawn once at the end of the outermost one.
    TPointTable::TUpdateGuard guard(*mdPoints);
    // Add mode ends first, so a click after the load does not place a new point.
    if (appendpoint)
        DisableAppendPoint();
    switch (pointFileFormatFromName(fn)) {
    case PointFileFormat::Xml: LoadPointsXML(fn); break;
    case PointFileFormat::Txt: LoadPointsTXT(fn); break;
    case PointFileFormat::Csv: LoadPointsCSV(fn); break;
    // An unknown extension loads nothing and leaves the table as it was.
    case PointFileFormat::None: break;
    }
}

namespace {

// The window's side of a reader: the table is closed and reopened before the
// first row, "Привязка" is switched on by the first record, and every point is
// checked against the picture.
PointFileSink WindowSink(TfMain* w)
{
    PointFileSink sink;
    // Closing and reopening empties the table, so the file's points replace the old ones instead
    // of adding to them.
    sink.clear = [w] {
        w->mdPoints->Close();
        w->mdPoints->Open();
    };
    sink.onRecord = [w] {
        if (!w->cblinking->isChecked())
            w->cblinking->setChecked(true);
    };
    // The reader passes the coordinates by reference, so TestPoint can move an outside point
    // before it is appended.
    sink.testPoint = [w](int& x, int& y) { return w->TestPoint(x, y); };
    sink.append = [w](const ControlPoint& point) { w->TableAppendPoint(point.number, point.x, point.y, point.lon, point.lat); };
    return sink;
}

} // namespace

void TfMain::LoadPointsTXT(const QString& fn)
{
    TPointTable::TUpdateGuard guard(*mdPoints);
    // The last appended row stays current.
    tessaryx::loadPointsTxt(fn, WindowSink(this));
}

void TfMain::LoadPointsCSV(const QString& fn)
{
    TPointTable::TUpdateGuard guard(*mdPoints);
    tessaryx::loadPointsCsv(fn, WindowSink(this));
    // After a CSV or XML load, the first row is current; a TXT load leaves the last appended row
    // current.
    mdPoints->First();
}

void TfMain::LoadPointsXML(const QString& fn)
{
    TPointTable::TUpdateGuard guard(*mdPoints);
    tessaryx::loadPointsXml(fn, WindowSink(this));
    mdPoints->First();
}

bool TfMain::TestPoint(int& x, int& y)
{
    const QSize size = PictureSize();
    if (isPointInside(x, y, size.width(), size.height()))
        return true;
    // The question comes only for a point outside the picture; a point inside returns true without
    // asking.
    const bool yes = Ui().Ask(this, QString::fromUtf8(kPointLoadCaption), pointOutsideQuestion(x, y),
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    // The user's answer goes to applyOutsideAnswer, which may change x and y and gives the result
    // returned to the reader.
    return applyOutsideAnswer(x, y, size.width(), size.height(), yes);
}

void TfMain::aSavePointsExecute() { SavePointsDialog(); }

bool TfMain::SavePointsDialog()
{
    // An index out of range falls back to the text filter: 0 clamps to 1 and selects
    // kSaveFilters[0].
    QString selected = kSaveFilters[std::clamp(sdPointsFilterIndex, 1, 3) - 1];
    const QString fn = Ui().GetSaveFileName(this, QStringLiteral("Сохранение точек привязки"), QString(),
                                            kSaveFilters[0] + ";;" + kSaveFilters[1] + ";;" + kSaveFilters[2],
                                            &selected);
    if (fn.isEmpty())
        return false;
    // A returned filter that matches none of the three leaves 0, which the extension table and
    // SavePoints both treat as TXT.
    sdPointsFilterIndex = 0;
    for (int i = 0; i < 3; ++i)
        if (selected == kSaveFilters[i])
            sdPointsFilterIndex = i + 1;
    // The dialog asked about the name as typed; the extension added here makes
    // another name, and an existing file of that name is not replaced unasked.
    if (pointFileExtension(fn).isEmpty()) {
        // Index 0 and index 1 both give ".txt".
        static const char* const extensions[] = {".txt", ".txt", ".xml", ".csv"};
        // For example, "points" saved with the XML filter (index 2) gives "points.xml".
        const QString full = fn + QString::fromLatin1(extensions[std::clamp(sdPointsFilterIndex, 0, 3)]);
        if (QFileInfo::exists(full) &&
            Ui().Ask(this, QStringLiteral("Сохранение точек привязки"),
                     QStringLiteral("%1 уже существует.\nВы хотите заменить его?").arg(QFileInfo(full).fileName()),
                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    // Any error from the writer passes on to the caller, so true means the file was written.
    SavePoints(fn);
    return true;
}

void TfMain::SavePoints(const QString& fn)
{
    // A name with an extension follows it whatever filter was chosen: "a.xml" saved under the text
    // filter is still written as XML.
    if (!pointFileExtension(fn).isEmpty()) {
        switch (pointFileFormatFromName(fn)) {
        case PointFileFormat::Xml: SavePointsXML(fn); break;
        case PointFileFormat::Txt: SavePointsTXT(fn); break;
        case PointFileFormat::Csv: SavePointsCSV(fn); break;
        case PointFileFormat::None: break;   // another extension writes nothing
        }
        return;
    }
    // The extension added here is the same one SavePointsDialog checked for an existing file.
    switch (sdPointsFilterIndex) {
    case 2: SavePointsXML(fn + QStringLiteral(".xml")); break;
    case 3: SavePointsCSV(fn + QStringLiteral(".csv")); break;
    default: SavePointsTXT(fn + QStringLiteral(".txt")); break;
    }
}

void TfMain::SavePointsTXT(const QString& fn)
{
    // The guard holds the table's updates while RowsOf reads every row.
    TPointTable::TUpdateGuard guard(*mdPoints);
    tessaryx::savePointsTxt(fn, RowsOf(*mdPoints));
}

void TfMain::SavePointsCSV(const QString& fn)
{
    TPointTable::TUpdateGuard guard(*mdPoints);
    tessaryx::savePointsCsv(fn, RowsOf(*mdPoints));
}

void TfMain::SavePointsXML(const QString& fn)
{
    TPointTable::TUpdateGuard guard(*mdPoints);
    tessaryx::savePointsXml(fn, RowsOf(*mdPoints));
}
