/*
 * Checks the control points for the main window's export command, then builds what the export
 * dialog reads and shows that dialog modally. It returns at once when no picture is loaded. With
 * linking on, it stops with a warning unless there are at least four points and each of them has
 * both coordinates. The picture callback in ExportSource reads the view's bitmap only when it is
 * called, so the view has to outlive the dialog.
 */
#include "export_command.h"

#include "control_point_model.h"
#include "dialog_service.h"
#include "export_dialog.h"
#include "image_view.h"
#include "picture.h"
#include "point_editor.h"

namespace tessaryx {

int firstPointWithoutCoordinates(const std::vector<ControlPoint>& points)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (!points[i].lon || !points[i].lat)
            return int(i);
    return -1;
}

void runExportCommand(QWidget* window, const Picture& picture, PointEditor& points, QString& layerName)
{
    if (!picture.isLoaded())
        return;
    const QString caption = QStringLiteral("Экспорт изображения");
    const bool linking = points.isLinking();
    if (linking) {
        if (points.count() < 4) {
            Ui().showMessage(window, caption,
                             QStringLiteral("Для успешного экспорта изображения должны быть определены как  минимум "
                                            "4 точки привязки."),
                             QMessageBox::Warning);
            return;
        }
        const int missing = firstPointWithoutCoordinates(points.model().points());
        if (missing >= 0) {
            // The row is selected before the warning, so the grid already shows the row in
            // question while the message is open.
            points.setCurrentRowQuietly(missing);
            Ui().showMessage(window, caption,
                             QStringLiteral("Для успешного экспорта изображения должны быть заданы геокоординаты "
                                            "всех точек привязки."),
                             QMessageBox::Warning);
            return;
        }
    }

    ExportSource source;
    source.fileName = picture.fileName();
    const ImageView* view = picture.view();
    // The lambda captures the view pointer, not an image. The bitmap is read each time the dialog
    // calls it, so the view must still exist then.
    source.picture = [view] { return view->bitmap(); };
    source.imageSize = picture.size();
    source.frame = picture.frame();
    source.linking = linking;
    if (linking) {
        source.points = points.model().points();
        // The hand-over leaves the last point current.
        points.setCurrentRowQuietly(points.count() - 1);
    }
    // The dialog gets the layer title by address, so layerName must outlive the dialog.
    source.layerName = &layerName;

    ExportDialog dialog(source, window);
    dialog.exec();
}

}  // namespace tessaryx
