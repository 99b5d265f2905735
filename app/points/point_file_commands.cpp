#include "app/points/point_file_commands.h"

#include <QFileInfo>
#include <QSettings>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

#include "app/points/control_point_model.h"
#include "app/main/dialog_service.h"
#include "engine/text/messages.h"
#include "app/view/picture.h"
#include "app/points/point_editor.h"
#include "engine/points/point_files.h"
#include "app/points/point_history.h"

namespace tessaryx {

namespace {

const QString kOpenFilter = QStringLiteral("TXT (*.txt);;CSV (*.csv);;XML (*.xml);;Все файлы (*.txt *.csv *.xml)");
const QString kSaveFilters[] = {QStringLiteral("Текстовый файл (*.txt)"), QStringLiteral("XML (*.xml)"),
                                QStringLiteral("CSV (*.csv)")};
const QString kSaveCaption = QStringLiteral("Сохранение точек привязки");
const char* const kPointsFolder = "PointsFolder";

void rememberFolder(const QString& fileName)
{
    QSettings().setValue(kPointsFolder, QFileInfo(fileName).absolutePath());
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
        Ui().getOpenFileName(m_window, QStringLiteral("Загрузка точек привязки"), startFolder(), kOpenFilter, &selected);
    if (!fn.isEmpty())
        load(fn);
}

void PointFileCommands::load(const QString& fileName)
{
    // The whole load is one undo step; a load that fails is none.
    const std::vector<ControlPoint> before = m_points->model().points();
    const int currentBefore = m_points->currentRow();
    const auto record = qScopeGuard([&] { m_points->history().recordReplacement(before, currentBefore); });
    ControlPointModel::UpdateBatch batch(m_points->model());
    if (m_points->isAdding())
        m_points->stopAdding();
    PointFileSink sink;
    sink.clear = [this] { m_points->clear(); };
    sink.onRecord = [this] { m_points->setLinking(true); };
    sink.testPoint = [this](int& x, int& y) { return acceptPoint(x, y); };
    sink.append = [this](const ControlPoint& point) { m_points->appendPoint(point); };
    const PointFileFormat format = pointFileFormatFromName(fileName);
    const bool linkingBefore = m_points->isLinking();
    try {
        if (!loadPoints(fileName, sink))
            return;
    } catch (...) {
        // A file that fails half-way changes nothing: the table keeps what it had.
        m_points->model().setPoints(before);
        m_points->setCurrentRowQuietly(currentBefore);
        m_points->setLinking(linkingBefore);
        throw;
    }
    rememberFolder(fileName);
    // A file read to its end is what the points now are.
    m_savedPoints = m_points->model().points();
    // The last point appended stays current after a TXT file, the first one after the others.
    if (format == PointFileFormat::Csv || format == PointFileFormat::Xml)
        m_points->setCurrentRowQuietly(0);
}

bool PointFileCommands::acceptPoint(int& x, int& y)
{
    const int width = m_picture->size().width(), height = m_picture->size().height();
    if (isPointInside(x, y, width, height))
        return true;
    const bool yes = Ui().ask(m_window, msg::PointLoadCaption, pointOutsideQuestion(x, y),
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return applyOutsideAnswer(x, y, width, height, yes);
}

bool PointFileCommands::saveDialog()
{
    QString selected = kSaveFilters[std::clamp(m_saveFilterIndex, 1, 3) - 1];
    const QString fn = Ui().getSaveFileName(m_window, kSaveCaption, startFolder(),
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
    const QString full = fileNameToSave(fn);
    if (full != fn) {
        if (QFileInfo::exists(full) &&
            Ui().ask(m_window, kSaveCaption,
                     QStringLiteral("%1 уже существует.\nВы хотите заменить его?").arg(QFileInfo(full).fileName()),
                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    save(fn);
    return true;
}

QString PointFileCommands::fileNameToSave(const QString& fileName) const
{
    if (pointFileFormatFromName(fileName) != PointFileFormat::None)
        return fileName;
    // A name without an extension of a point file ("points", "pts4.dat") gets
    // the one of the type chosen, so that the file can be loaded again.
    switch (m_saveFilterIndex) {
    case 2: return fileName + QStringLiteral(".xml");
    case 3: return fileName + QStringLiteral(".csv");
    default: return fileName + QStringLiteral(".txt");
    }
}

void PointFileCommands::save(const QString& fileName)
{
    const std::vector<ControlPoint> points = m_points->model().points();
    savePoints(fileNameToSave(fileName), points);
    m_savedPoints = points;
    rememberFolder(fileName);
}

QString PointFileCommands::startFolder() const
{
    // The folder of the point file used last; before any, the picture's.
    const QString folder = QSettings().value(kPointsFolder).toString();
    if (!folder.isEmpty())
        return folder;
    return m_picture->isLoaded() ? QFileInfo(m_picture->fileName()).absolutePath() : QString();
}

bool PointFileCommands::hasUnsavedPoints() const { return m_points->model().points() != m_savedPoints; }

void PointFileCommands::forgetSavedPoints() { m_savedPoints = m_points->model().points(); }

}  // namespace tessaryx
