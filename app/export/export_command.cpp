/*
 * Guards the main window's export: with linking on, checkPoints demands at least four points,
 * coordinates on each, a fit with enough points and the user's consent to outlying ones, each
 * refusal explained in a box. start() then copies the picture and points into an ExportSource and
 * opens ExportDialog with open(), so control comes back at once. onDialogFinished drops the
 * dialog, resyncs the points' coordinate system and emits finished(). While m_dialog is set,
 * further starts are refused.
 */
#include "app/export/export_command.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "app/points/control_point_model.h"
#include "app/main/dialog_service.h"
#include "app/export/export_dialog.h"
#include "app/view/picture.h"
#include "app/points/point_editor.h"
#include "app/points/point_fit.h"
#include "app/points/points_crs_choice.h"
#include "engine/points/residuals.h"

namespace tessaryx {

int firstPointWithoutCoordinates(const std::vector<ControlPoint>& points)
{
    // Returns the first index lacking either coordinate, or -1 for none, including an empty list.
    for (size_t i = 0; i < points.size(); ++i)
        if (!points[i].lon || !points[i].lat)
            return int(i);
    return -1;
}

QString outlierQuestion(const std::vector<ControlPoint>& points, const PointResiduals& residuals)
{
    const QString proceed = QStringLiteral("\n\nЭкспортировать всё равно?");
    // An unjudged fit leaves no point to spare, so only a warning about too few points is asked.
    if (!residuals.judged())
        return QStringLiteral("Точек привязки слишком мало, чтобы оценить их ошибки: преобразование «%1» проходит "
                              "через все точки, и точка, поставленная не на своё место или с неверными координатами, "
                              "не будет видна.")
                   .arg(fitMethodName(residuals.method)) +
               proceed;
    const std::vector<int>& outliers = residuals.outliers;
    // No outliers and a judged fit give an empty string: no question is asked.
    if (outliers.empty())
        return QString();
    QStringList named;
    for (int i : outliers)
        named << QStringLiteral("%1 (%2)").arg(points[size_t(i)].number).arg(
                     pixelErrorText(residuals.points[size_t(i)]->leftOutPixels));
    // What the other points' errors come to, for comparison.
    std::vector<double> rest;
    // Collects the left-out errors of the points that are not outliers and have one.
    for (size_t i = 0; i < residuals.points.size(); ++i) {
        const auto& r = residuals.points[i];
        if (r && r->leftOutPixels && std::find(outliers.begin(), outliers.end(), int(i)) == outliers.end())
            rest.push_back(*r->leftOutPixels);
    }
    std::sort(rest.begin(), rest.end());
    double median = 0;
    if (!rest.empty())
        median = rest.size() % 2 ? rest[rest.size() / 2] : (rest[rest.size() / 2 - 1] + rest[rest.size() / 2]) / 2;
    // Picks singular or plural wording.
    const bool one = outliers.size() == 1;
    return (one ? QStringLiteral("Ошибка точки привязки %1 по остальным точкам намного больше ошибок остальных точек "
                                 "(медиана %2). Возможно, точка поставлена не на своё место или её координаты заданы "
                                 "неверно.")
                : QStringLiteral("Ошибки точек привязки %1 по остальным точкам намного больше ошибок остальных точек "
                                 "(медиана %2). Возможно, эти точки поставлены не на свои места или их координаты "
                                 "заданы неверно."))
               .arg(named.join(QStringLiteral(", ")), pixelErrorText(median)) +
           proceed;
}

ExportCommand::ExportCommand(QWidget* window, const Picture& picture, PointEditor& points, QString& layerName)
    : QObject(window), m_window(window), m_picture(picture), m_points(points), m_layerName(layerName)
{
}

ExportCommand::~ExportCommand()
{
    // A run still going is cancelled and waited for by the dialog's own end.
    delete m_dialog.data();
}

ExportDialog* ExportCommand::dialog() const { return m_dialog.data(); }

bool ExportCommand::checkPoints()
{
    const QString caption = QStringLiteral("Экспорт изображения");
    PointEditor& points = m_points;
    QWidget* window = m_window;
    // Checked first: the later checks rely on having points to fit.
    if (points.count() < 4) {
        Ui().showMessage(window, caption,
                         QStringLiteral("Для успешного экспорта изображения должны быть определены как  минимум "
                                        "4 точки привязки."),
                         QMessageBox::Warning);
        return false;
    }
    const int missing = firstPointWithoutCoordinates(points.model().points());
    if (missing >= 0) {
        // The point is selected before the box appears, so the grid shows it behind the message.
        points.setCurrentRowQuietly(missing);
        Ui().showMessage(window, caption,
                         QStringLiteral("Для успешного экспорта изображения должны быть заданы геокоординаты "
                                        "всех точек привязки."),
                         QMessageBox::Warning);
        return false;
    }
    const auto& residuals = points.fit().residuals();
    // Too few points for the chosen transformation: said before the dialog.
    const QString shortage = points.fit().shortageText();
    // A shortage stops the export outright; no question is asked.
    if (!shortage.isEmpty()) {
        Ui().showMessage(window, caption, shortage, QMessageBox::Warning);
        return false;
    }
    const QString question = residuals ? outlierQuestion(points.model().points(), *residuals) : QString();
    // Any answer but Yes, including closing the box, stops the export.
    if (!question.isEmpty() && Ui().ask(window, caption, question, QMessageBox::Warning,
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        // Back to the points, with the worst of them in view.
        if (residuals->worst >= 0)
            points.showPoint(residuals->worst);
        return false;
    }
    return true;
}

bool ExportCommand::start()
{
    // A second start while a dialog exists, or one without a loaded picture, does nothing and
    // leaves finished() unsent.
    if (m_dialog || !m_picture.isLoaded())
        return false;
    const bool linking = m_points.isLinking();
    // Without linking, no point checks apply.
    if (linking && !checkPoints())
        return false;

    ExportSource source;
    source.fileName = m_picture.fileName();
    source.imageSize = m_picture.size();
    source.frame = m_picture.frame();
    source.linking = linking;
    if (linking) {
        // The dialog receives a copy, so later edits to the grid do not reach this export.
        source.points = m_points.model().points();
        // The hand-over leaves the last point current.
        m_points.setCurrentRowQuietly(m_points.count() - 1);
    }
    // The dialog writes the edited layer title back through this pointer.
    source.layerName = &m_layerName;

    m_dialog = new ExportDialog(source, m_window);
    connect(m_dialog, &QDialog::finished, this, &ExportCommand::onDialogFinished);
    // Over the blocked main window; no event loop of its own: the run and its
    // questions go on in the program's one loop.
    m_dialog->open();
    return true;
}

void ExportCommand::onDialogFinished()
{
    // Not deleted from inside its own signal.
    m_dialog->deleteLater();
    // Clearing it lets isActive() report false and start() run again.
    m_dialog = nullptr;
    // The dialog may have changed the points' system: their errors follow it.
    m_points.setPointsCrs(storedPointsCrs());
    emit finished();
}

}  // namespace tessaryx
