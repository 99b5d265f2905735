/*
 * Connects the window's commands for loading and saving point files to the file dialogs and to the
 * point-file readers and writers. A load clears and refills the point editor through a
 * PointFileSink of callbacks, and it asks the user about each point that falls outside the
 * picture. A save takes its format from the typed extension or, when there is none, from the
 * filter chosen in the save dialog. That filter is kept in m_saveFilterIndex: 1 is TXT, 2 is XML,
 * 3 is CSV, and 0 means none matched, which saves as TXT.
 */
#include "point_file_commands.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "control_point_model.h"
#include "dialog_service.h"
#include "picture.h"
#include "point_editor.h"
#include "point_files.h"

namespace tessaryx {

namespace {

const QString kOpenFilter = QStringLiteral("TXT (*.txt);;CSV (*.csv);;XML (*.xml);;Все файлы (*.txt *.csv *.xml)");
const QString kSaveFilters[] = {QStringLiteral("Текстовый файл (*.txt)"), QStringLiteral("XML (*.xml)"),
                                QStringLiteral("CSV (*.csv)")};
const QString kSaveCaption = QStringLiteral("Сохранение точек привязки");

}  // namespace

PointFileCommands::PointFileCommands(PointEditor* points, const Picture* picture, QWidget* window)
    : QObject(window), m_points(points), m_picture(picture), m_window(window)
{
}

// An empty name means the dialog was cancelled, and nothing is loaded.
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
    // The batch lives until the function returns, early return included, so it spans the whole
    // load.
    ControlPointModel::UpdateBatch batch(m_points->model());
    if (m_points->isAdding())
        m_points->stopAdding();
    // clear empties the editor, onRecord turns linking on, testPoint may keep, move or refuse a
    // point through its references, and append adds it.
    PointFileSink sink;
    sink.clear = [this] { m_points->clear(); };
    sink.onRecord = [this] { m_points->setLinking(true); };
    sink.testPoint = [this](int& x, int& y) { return acceptPoint(x, y); };
    sink.append = [this](const ControlPoint& point) { m_points->appendPoint(point); };
    const PointFileFormat format = pointFileFormatFromName(fileName);
    if (!loadPoints(fileName, sink))
        return;
    // The last point appended stays current after a TXT file, the first one after the others.
    if (format == PointFileFormat::Csv || format == PointFileFormat::Xml)
        m_points->setCurrentRowQuietly(0);
}

bool PointFileCommands::acceptPoint(int& x, int& y)
{
    // A point inside the picture passes without a question; otherwise the user's answer goes to
    // applyOutsideAnswer, which may change x and y.
    const int width = m_picture->size().width(), height = m_picture->size().height();
    if (isPointInside(x, y, width, height))
        return true;
    const bool yes = Ui().ask(m_window, QString::fromUtf8(kPointLoadCaption), pointOutsideQuestion(x, y),
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    return applyOutsideAnswer(x, y, width, height, yes);
}

bool PointFileCommands::saveDialog()
{
    // An index of 0, or anything outside 1 to 3, preselects the TXT filter.
    QString selected = kSaveFilters[std::clamp(m_saveFilterIndex, 1, 3) - 1];
    const QString fn = Ui().getSaveFileName(m_window, kSaveCaption, QString(),
                                            kSaveFilters[0] + ";;" + kSaveFilters[1] + ";;" + kSaveFilters[2],
                                            &selected);
    if (fn.isEmpty())
        return false;
    // The index is taken from the filter the user left selected; a filter text that matches none
    // leaves 0.
    m_saveFilterIndex = 0;
    for (int i = 0; i < 3; ++i)
        if (selected == kSaveFilters[i])
            m_saveFilterIndex = i + 1;
    // The dialog asked about the name as typed; the extension added here makes
    // another name, and an existing file of that name is not replaced unasked.
    if (pointFileExtension(fn).isEmpty()) {
        // Indexed by m_saveFilterIndex, where 0 and 1 are both TXT, as in save()'s default case;
        // with index 3, "points" becomes "points.csv".
        static const char* const extensions[] = {".txt", ".txt", ".xml", ".csv"};
        const QString full = fn + QString::fromLatin1(extensions[std::clamp(m_saveFilterIndex, 0, 3)]);
        if (QFileInfo::exists(full) &&
            Ui().ask(m_window, kSaveCaption,
                     QStringLiteral("%1 уже существует.\nВы хотите заменить его?").arg(QFileInfo(full).fileName()),
                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    // The name goes on without the extension; save() adds the same one for the same index.
    save(fn);
    return true;
}

void PointFileCommands::save(const QString& fileName)
{
    const std::vector<ControlPoint>& points = m_points->model().points();
    // With an extension typed, savePoints picks the writer from it.
    if (!pointFileExtension(fileName).isEmpty()) {
        savePoints(fileName, points);   // another extension writes nothing
        return;
    }
    switch (m_saveFilterIndex) {
    case 2: savePointsXml(fileName + QStringLiteral(".xml"), points); break;
    case 3: savePointsCsv(fileName + QStringLiteral(".csv"), points); break;
    default: savePointsTxt(fileName + QStringLiteral(".txt"), points); break;
    }
}

}  // namespace tessaryx
