// The export command of the main window.
#include "frmExport.h"
#include "frmMain.h"
#include "imageview.h"
#include "pointtable.h"
#include "uiservice.h"

#include <QCheckBox>

namespace {

const QString kExportCaption = QStringLiteral("Экспорт изображения");

// Every point needs both coordinates. The walk stops on the first point
// without them and leaves it current, so the grid shows the user which one.
bool CheckGeoCoordinates(TPointTable& table)
{
    // The guard holds the table's updates for the walk, so moving the current row through every
    // point causes no redraw per step.
    TPointTable::TUpdateGuard guard(table);
    const int remembered = table.CurrentRow();
    for (int i = 0; i < table.RecordCount(); ++i) {
        table.SetCurrentRow(i);
        const TPointRow& row = table.Row(i);
        // A missing longitude or latitude returns false at once, so the failing row stays current
        // and the remembered row is not restored.
        if (!row.geox || !row.geoy)
            return false;
    }
    // Only when every row passed does the row that was current before the walk come back.
    table.SetCurrentRow(remembered);
    return true;
}

}  // namespace

void TfMain::aExportExecute()
{
    if (!imgisload || !imView)
        return;
    const bool linking = cblinking && cblinking->isChecked();
    // Commits any edit still open in the grid, so the count and coordinates checked below include
    // it.
    if (mdPoints)
        mdPoints->PostPending();
    if (linking) {
        // For example, three points give the warning and no export; with linking off, any number
        // of points passes.
        if (!mdPoints || mdPoints->RecordCount() < 4) {
            Ui().ShowMessage(this, kExportCaption,
                             QStringLiteral("Для успешного экспорта изображения должны быть определены как  минимум "
                                            "4 точки привязки."),
                             QMessageBox::Warning);
            return;
        }
        if (!CheckGeoCoordinates(*mdPoints)) {
            Ui().ShowMessage(this, kExportCaption,
                             QStringLiteral("Для успешного экспорта изображения должны быть заданы геокоординаты "
                                            "всех точек привязки."),
                             QMessageBox::Warning);
            return;
        }
    }

    TExportSource src;
    src.fileName = filename;
    TImageView* view = imView;
    // The bitmap is not read here; the dialog gets a call that reads it from the view when needed.
    src.picture = [view] { return view->Bitmap(); };
    src.imageSize = QSize(view->BitmapWidth(), view->BitmapHeight());
    // With no frame object, the whole picture is exported: an 800×600 picture gives QRect(0, 0,
    // 800, 600).
    if (view->IsObject(hFrame))
        src.frame = QRect(view->ObjLeft(hFrame), view->ObjTop(hFrame), view->ObjWidth(hFrame), view->ObjHeight(hFrame));
    else
        src.frame = QRect(QPoint(0, 0), src.imageSize);
    src.linking = linking;
    if (linking) {
        // The tiler gets every point; the table is left on its last row.
        TPointTable::TUpdateGuard guard(*mdPoints);
        for (int i = 0; i < mdPoints->RecordCount(); ++i) {
            mdPoints->SetCurrentRow(i);
            const TPointRow& row = mdPoints->Row(i);
            // geox and geoy hold values in every row here, because CheckGeoCoordinates returned
            // true just above.
            src.points.push_back({*row.geox, *row.geoy, row.imgx, row.imgy});
        }
    }
    // The dialog gets the address of the window's layer name, not a copy of it.
    src.namelayer = &namelayer;

    TfExport dlg(src, this);
    dlg.exec();
}
