#include "point_file_commands.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "control_point_model.h"
#include "picture.h"
#include "point_editor.h"
#include "pointfiles.h"
#include "dialog_service.h"

namespace tessaryx {

namespace {

const QString kOpenFilter = QStringLiteral("TXT (*.txt);;CSV (*.csv);;XML (*.xml);;Все файлы (*.txt *.csv *.xml)");
const QString kSaveFilters[] = {QStringLiteral("Текстовый файл (*.txt)"), QStringLiteral("XML (*.xml)"),
                                QStringLiteral("CSV (*.csv)")};
const QString kSaveCaption = QStringLiteral("Сохранение точек привязки");

std::vector<TPointFileRow> rowsOf(const ControlPointModel& model)
{
    std::vector<TPointFileRow> rows;
    for (const ControlPoint& p : model.points())
        rows.push_back({p.x, p.y, p.lon, p.lat});
    return rows;
}

}  // namespace

PointFileCommands::PointFileCommands(PointEditor* points, const Picture* picture, QWidget* window)
    : QObject(window), m_points(points), m_picture(picture), m_window(window)
{
}

void PointFileCommands::openDialog()
{
    // All three kinds are offered at first.
    QString selected = QStringLiteral("Все файлы (*.txt *.csv *.xml)");
    const QString fn =
        Ui().getOpenFileName(m_window, QStringLiteral("Загрузка точек привязки"), QString(), kOpenFilter, &selected);
    if (!fn.isEmpty())
        load(fn);
}

void PointFileCommands::load(const QString& fileName)
{
    ControlPointModel::UpdateBatch batch(m_points->model());
    if (m_points->isAdding())
        m_points->stopAdding();
    TPointFileSink sink;
    sink.clear = [this] { m_points->clear(); };
    sink.onRecord = [this] { m_points->setLinking(true); };
    sink.testPoint = [this](int& x, int& y) { return acceptPoint(x, y); };
    sink.append = [this](int number, const TPointFileRow& row) {
        m_points->appendPoint(ControlPoint{number, row.x, row.y, row.lon, row.lat});
    };
    const TPointFileFormat format = PointFileFormatFromName(fileName);
    if (!LoadPoints(fileName, sink))
        return;
    // The last point appended stays current after a TXT file, the first one after the others.
    if (format == TPointFileFormat::CSV || format == TPointFileFormat::XML)
        m_points->setCurrentRowQuietly(0);
}

bool PointFileCommands::acceptPoint(int& x, int& y)
{
    const int width = m_picture->size().width(), height = m_picture->size().height();
    if (IsPointInside(x, y, width, height))
        return true;
    const bool yes = Ui().ask(m_window, QString::fromUtf8(kPointLoadCaption), PointOutsideQuestion(x, y),
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return ApplyOutsideAnswer(x, y, width, height, yes);
}

bool PointFileCommands::saveDialog()
{
    QString selected = kSaveFilters[std::clamp(m_saveFilterIndex, 1, 3) - 1];
    const QString fn = Ui().getSaveFileName(m_window, kSaveCaption, QString(),
                                            kSaveFilters[0] + ";;" + kSaveFilters[1] + ";;" + kSaveFilters[2],
                                            &selected);
    if (fn.isEmpty())
        return false;
    m_saveFilterIndex = 0;
    for (int i = 0; i < 3; ++i)
        if (selected == kSaveFilters[i])
            m_saveFilterIndex = i + 1;
    // The dialog asked about the name as typed; the extension added here makes
    // another name, and an existing file of that name is not replaced unasked.
    if (PointFileExtension(fn).isEmpty()) {
        static const char* const extensions[] = {".txt", ".txt", ".xml", ".csv"};
        const QString full = fn + QString::fromLatin1(extensions[std::clamp(m_saveFilterIndex, 0, 3)]);
        if (QFileInfo::exists(full) &&
            Ui().ask(m_window, kSaveCaption,
                     QStringLiteral("%1 уже существует.\nВы хотите заменить его?").arg(QFileInfo(full).fileName()),
                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    save(fn);
    return true;
}

void PointFileCommands::save(const QString& fileName)
{
    const std::vector<TPointFileRow> rows = rowsOf(m_points->model());
    if (!PointFileExtension(fileName).isEmpty()) {
        SavePoints(fileName, rows);   // another extension writes nothing
        return;
    }
    switch (m_saveFilterIndex) {
    case 2: SavePointsXML(fileName + QStringLiteral(".xml"), rows); break;
    case 3: SavePointsCSV(fileName + QStringLiteral(".csv"), rows); break;
    default: SavePointsTXT(fileName + QStringLiteral(".txt"), rows); break;
    }
}

}  // namespace tessaryx
