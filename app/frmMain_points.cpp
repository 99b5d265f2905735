// Control points on the picture and in the point grid.
#include "frmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

#include "imageview.h"
#include "markers.h"
#include "number_format.h"
#include "pointgrid.h"
#include "pointtable.h"
#include "uiservice.h"

using namespace tessaryx;

namespace {

// Style for a visible point marker. cblinkingChange swaps it with 0 while the grid is off, and
// MarkersUnderCursor ignores style-0 markers in its rectangle test.
constexpr int kMarkerStyle = TImageView::osSelectable | TImageView::osMovable | TImageView::osShown;

} // namespace

// May return null when no picture view exists, so callers here test the result before using it.
TImageView* TfMain::PointView() const { return imView; }

// Returns an invalid QSize when there is no view, otherwise the bitmap's pixel size; the grid's
// editor delegate calls this each time it needs the bounds.
QSize TfMain::PictureSize() const
{
    const TImageView* v = PointView();
    return v ? QSize(v->BitmapWidth(), v->BitmapHeight()) : QSize();
}

// Creates the table model and its grid, routes the table's signals to the mdPoints handlers, then
// wraps the view's existing callbacks. Callbacks assigned to the view after this call would
// replace the wrappers. With no view, the grid works but markers get no hooks.
void TfMain::CreatePointGrid()
{
    mdPoints = new TPointTable(this);
    gPoints = new TPointGrid(mdPoints, pGrid);
    gPoints->setObjectName(QStringLiteral("gPoints"));
    gPoints->SetEmptyText(QStringLiteral("Нет точек привязки"));
    // The editors' ranges follow the picture that is open.
    gPoints->Delegate()->PictureSize = [this] { return PictureSize(); };
    pGridLayout->addWidget(gPoints, 0, 0);
    // The grid and the "grid off" label always show opposite states of the checkbox, as in
    // cblinkingChange.
    gPoints->setVisible(cblinking->isChecked());
    lGridOff->setVisible(!cblinking->isChecked());

    connect(mdPoints, &TPointTable::afterPost, this, [this] { mdPointsAfterPost(); });
    connect(mdPoints, &TPointTable::afterDelete, this, [this] { mdPointsAfterDelete(); });
    connect(mdPoints, &TPointTable::afterClose, this, [this] { mdPointsAfterClose(); });
    connect(mdPoints, &TPointTable::currentRowChanged, this, [this] { mdPointsCurrentRowChanged(); });
    connect(mdPoints, &TPointTable::imgxChanged, this, [this] { mdPointsImgxChanged(); });
    connect(mdPoints, &TPointTable::imgyChanged, this, [this] { mdPointsImgyChanged(); });
    connect(mdPoints, &TPointTable::updatesResumed, this, [this] { mdPointsUpdatesResumed(); });

    // The point rules go in front of (or after) whatever the picture side hooked up.
    TImageView* v = PointView();
    if (!v)
        return;
    // PointsDrawObject claims every handle except hFrame, so the earlier draw callback only ever
    // paints the frame.
    auto draw = v->OnDrawObject;
    v->OnDrawObject = [this, draw](QPainter& p, int handle, const QRect& r) {
        if (PointsDrawObject(p, handle, r))
            return true;
        return draw ? draw(p, handle, r) : false;
    };
    auto move = v->OnMouseMove;
    v->OnMouseMove = [this, move](QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
        // The marker rule goes first; when it decides, the frame rules are skipped.
        if (!PointsMouseMove(pos, buttons, mods) && move)
            move(pos, buttons, mods);
    };
    // The press reaches the point rule first, which records the button and makes the row under the
    // cursor current before the frame rule sees the press.
    auto down = v->OnMouseDown;
    v->OnMouseDown = [this, down](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        PointsMouseDown(pos, button, mods);
        if (down)
            down(pos, button, mods);
    };
    // The release reaches the frame rule first; PointsMouseUp then may append a point in append
    // mode.
    auto up = v->OnMouseUp;
    v->OnMouseUp = [this, up](QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        if (up)
            up(pos, button, mods);
        PointsMouseUp(pos, button, mods);
    };
    auto change = v->OnViewChange;
    // Only position changes count: a scroll while the left button is held marks the press as a
    // drag, so its release adds no point.
    v->OnViewChange = [this, change](TImageView::TViewChange c) {
        if (change)
            change(c);
        if (c == TImageView::vcPosition)
            PointsViewScrolled();
    };
    // After the earlier handler has moved the object, its new centre is written into the current
    // row.
    auto moved = v->OnObjectMoveResize;
    v->OnObjectMoveResize = [this, moved](int handle) {
        if (moved)
            moved(handle);
        PointsObjectMoved(handle);
    };
}

// Zero before CreatePointGrid has made the table.
int TfMain::PointCount() const { return mdPoints ? mdPoints->RecordCount() : 0; }

// ---- commands ----

void TfMain::aAddPointExecute()
{
    // Arms append mode: the next left release on the picture adds a point (see PointsMouseUp).
    // Status pane 2 holds the hint until DisableAppendPoint clears it.
    appendpoint = true;
    if (TImageView* v = PointView())
        v->SetViewCursor(Qt::CrossCursor);
    SetStatusText(2, QStringLiteral("Чтобы добавить точку привязки, щелкните на изображении"));
}

void TfMain::DisableAppendPoint()
{
    if (TImageView* v = PointView())
        v->SetViewCursor(Qt::ArrowCursor);
    appendpoint = false;
    SetStatusText(2, QString());
}

// The question is modal and runs an event loop, so the current row is read again afterwards; it
// may have changed or gone.
void TfMain::aDelPointExecute()
{
    const TPointRow* row = mdPoints->Current();
    if (!row)
        return;
    if (Ui().Ask(this, QStringLiteral("Удаление"), QStringLiteral("Удалить точку?"), QMessageBox::Question,
                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    row = mdPoints->Current();
    if (!row)
        return;
    // The marker is removed only if the view still knows the handle; rows appended without a view
    // store -1.
    if (TImageView* v = PointView(); v && v->IsObject(row->hBitmap))
        v->RemoveObject(row->hBitmap);
    // Delete fires afterDelete, which renumbers the remaining rows.
    mdPoints->Delete();
}

void TfMain::cblinkingChange()
{
    const bool on = cblinking->isChecked();
    gPoints->setVisible(on);
    lGridOff->setVisible(!on);
    // Points are added only while they are shown; a click must not place a
    // hidden point after "Привязка" went off (e.g. by opening another picture).
    if (!on && appendpoint)
        DisableAppendPoint();
    TImageView* v = PointView();
    if (!v)
        return;
    // The frame keeps its own style. Hidden markers are also deselected, so none stays highlighted
    // once the grid returns.
    for (int handle : v->Objects()) {
        if (handle == hFrame)
            continue;
        v->SetObjStyle(handle, on ? kMarkerStyle : 0);
        if (!on && v->IsSelected(handle))
            v->DeselectObject(handle);
    }
    v->viewport()->update();
}

// Returns true only when Esc leaves append mode, telling the caller the key was used.
bool TfMain::FormKeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && appendpoint) {
        DisableAppendPoint();
        return true;
    }
    return false;
}

// ---- table and markers ----

void TfMain::TableAppendPoint(int number, int x, int y, std::optional<double> lon, std::optional<double> lat)
{
    // The marker is created before the row's fields are set so its handle can be stored in
    // hBitmap. A point at (120, 45) gets the zero-size box {120, 45, 120, 45}, becomes the only
    // selection and is labelled with its number. Post fires afterPost, which redraws at once or
    // defers while updates are suspended.
    TImageView* v = PointView();
    mdPoints->Append();
    int marker = -1;
    if (v) {
        marker = v->AddBox(TObjRect{x, y, x, y}, kMarkerStyle);
        v->DeselectAll();
        v->SelectObject(marker);
        v->SetObjText(marker, QString::number(number));
    }
    mdPoints->SetHBitmap(marker);
    mdPoints->SetNumber(number);
    mdPoints->SetImgX(x);
    mdPoints->SetImgY(y);
    mdPoints->SetGeoX(lon);
    mdPoints->SetGeoY(lat);
    mdPoints->Post();
    if (v)
        DrawPoint(x, y, marker);
}

// bmpX and bmpY are updated even when the marker is unknown to the view. The style is set back to
// kMarkerStyle on every call.
void TfMain::DrawPoint(int x, int y, int marker)
{
    bmpX = x;
    bmpY = y;
    TImageView* v = PointView();
    if (!v || !v->IsObject(marker))
        return;
    v->SetObjRect(marker, TObjRect{x, y, x, y});
    v->SetObjStyle(marker, kMarkerStyle);
    v->viewport()->update();
}

// Does nothing while the table is inactive. The guard spans the loop so posts made meanwhile don't
// trigger more redraws.
void TfMain::DrawPoints()
{
    if (!mdPoints->Active())
        return;
    TPointTable::TUpdateGuard guard(*mdPoints);
    // Reading the rows needs no cursor walk, so the current row stays where it is.
    for (int i = 0; i < mdPoints->RecordCount(); ++i) {
        const TPointRow& r = mdPoints->Row(i);
        DrawPoint(r.imgx, r.imgy, r.hBitmap);
    }
}

// Returns the row index holding the marker, or -1 when none does or the table is inactive. Making
// it current fires currentRowChanged, which scrolls to it and selects it.
int TfMain::FindPoint2(int marker)
{
    if (!mdPoints->Active())
        return -1;
    TPointTable::TUpdateGuard guard(*mdPoints);
    const int row = mdPoints->FindByMarker(marker);
    if (row >= 0)
        mdPoints->SetCurrentRow(row);
    return row;
}

// A marker is hit when the cursor's pixel lies in its rectangle, or when it is the nearest object
// within 3 * 100 / Zoom: 3 at zoom 100, 1.5 at 200, 6 at 50.
QList<int> TfMain::MarkersUnderCursor(QPoint screenPos) const
{
    QList<int> hits;
    const TImageView* v = PointView();
    if (!v)
        return hits;
    const QPointF p = v->ScreenToBitmap(screenPos);
    // floor rather than truncation, so -0.4 becomes -1 and a cursor just left of the picture can't
    // hit column 0.
    const int px = int(std::floor(p.x())), py = int(std::floor(p.y()));
    double distance = -1;
    const int nearest = v->FindNearestObject(screenPos, &distance);
    // distance stays -1 when the search reports none, and that is rejected here.
    const bool nearEnough = nearest >= 0 && distance >= 0 && distance <= 3 * 100.0 / v->Zoom();
    for (int handle : v->Objects()) {
        if (handle == hFrame)
            continue;
        const TObjRect r = v->ObjRect(handle);
        const bool inside = px >= r.Left && px <= r.Right && py >= r.Top && py <= r.Bottom && v->ObjStyle(handle) != 0;
        if (inside || (nearEnough && nearest == handle))
            hits << handle;
    }
    return hits;
}

bool TfMain::PointUnderCursor(QPoint screenPos) const { return !MarkersUnderCursor(screenPos).isEmpty(); }

// An empty table has no markers to draw.
void TfMain::mdPointsAfterPost()
{
    if (mdPoints->RecordCount() == 0)
        return;
    // A load or a renumbering posts every row; redrawing all markers after each
    // post made them quadratic, so while suspended one redraw waits for the end.
    if (mdPoints->UpdatesSuspended()) {
        FPointsRedrawPending = true;
        return;
    }
    DrawPoints();
}

// Performs the one redraw deferred by mdPointsAfterPost; nothing when no post happened while
// suspended.
void TfMain::mdPointsUpdatesResumed()
{
    if (!FPointsRedrawPending)
        return;
    FPointsRedrawPending = false;
    if (mdPoints->RecordCount() > 0)
        DrawPoints();
}

// Renumbers rows 1..n in table order: after deleting number 2 of 1,2,3,4, the rows read 1,2,3 and
// their marker labels follow. Each Post only sets the pending flag under the guard. The current
// row is restored afterwards.
void TfMain::mdPointsAfterDelete()
{
    if (mdPoints->RecordCount() == 0)
        return;
    TImageView* v = PointView();
    TPointTable::TUpdateGuard guard(*mdPoints);
    const int remembered = mdPoints->CurrentRow();
    for (int i = 0; i < mdPoints->RecordCount(); ++i) {
        mdPoints->SetCurrentRow(i);
        mdPoints->Edit();
        mdPoints->SetNumber(i + 1);
        if (v && v->IsObject(mdPoints->Current()->hBitmap))
            v->SetObjText(mdPoints->Current()->hBitmap, QString::number(i + 1));
        mdPoints->Post();
    }
    mdPoints->SetCurrentRow(remembered);
}

// Removes every marker but keeps the frame. It iterates a copy of the handle list, newest first.
void TfMain::mdPointsAfterClose()
{
    TImageView* v = PointView();
    if (!v)
        return;
    const QList<int> objects = v->Objects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (*it != hFrame)
            v->RemoveObject(*it);
}

// Bitmap coordinates become scrolled-view pixels with zoom in percent: imgx 300 at zoom 150 gives
// 450. When that lies outside the visible area, the view centres on it; a client width of 400
// gives left 250. Then only that marker is selected.
void TfMain::mdPointsCurrentRowChanged()
{
    const TPointRow* row = mdPoints->Current();
    TImageView* v = PointView();
    if (!row || !v)
        return;
    const double zoom = v->Zoom();
    const int sx = int(roundHalfEven(row->imgx * zoom / 100.0));
    const int sy = int(roundHalfEven(row->imgy * zoom / 100.0));
    const int vx = v->ViewX(), vy = v->ViewY(), cw = v->ClientWidth(), ch = v->ClientHeight();
    if (sx < vx || sy < vy || sx > vx + cw || sy > vy + ch)
        v->SetViewXY(sx - cw / 2, sy - ch / 2);
    v->DeselectAll();
    if (v->IsObject(row->hBitmap))
        v->SelectObject(row->hBitmap);
}

// Markers are zero-size boxes, so moving the left edge moves the whole point.
void TfMain::mdPointsImgxChanged()
{
    const TPointRow* row = mdPoints->Current();
    TImageView* v = PointView();
    if (row && v && v->IsObject(row->hBitmap))
        v->MoveObjLeft(row->hBitmap, row->imgx);
}

void TfMain::mdPointsImgyChanged()
{
    const TPointRow* row = mdPoints->Current();
    TImageView* v = PointView();
    if (row && v && v->IsObject(row->hBitmap))
        v->MoveObjTop(row->hBitmap, row->imgy);
}

// ---- the image view's hooks ----

bool TfMain::PointsDrawObject(QPainter& painter, int handle, const QRect& screenRect)
{
    TImageView* v = PointView();
    if (!v || handle == hFrame)
        return false;
    DrawPointMarker(painter, screenRect, v->Zoom(), v->ObjText(handle), v->IsSelected(handle));
    return true;
}

// Takes over only when hovering a marker with no left button held, no Shift and no append mode. It
// turns on object interaction and shows a move cursor. Otherwise it returns false and leaves the
// move to the frame rules.
bool TfMain::PointsMouseMove(QPoint screenPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    TImageView* v = PointView();
    if (!v || appendpoint || (buttons & Qt::LeftButton) || (modifiers & Qt::ShiftModifier) ||
        !PointUnderCursor(screenPos))
        return false;
    v->SetObjectInteraction(true);
    v->SetViewCursor(Qt::SizeAllCursor);
    return true;
}

// Shift-clicks and other buttons are left to the frame rules. The scroll flag is reset on each
// press. When several markers are hit, each is made current in turn, so the last one stays
// current.
void TfMain::PointsMouseDown(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (button != Qt::LeftButton || (modifiers & Qt::ShiftModifier))
        return;
    fLButtonDown = true;
    fScrollWithLeftButton = false;
    if (appendpoint)
        return;
    for (int marker : MarkersUnderCursor(screenPos))
        FindPoint2(marker);
}

// A point is added only in append mode, when the view did not scroll during the press, and at a
// position not left of or above the picture. Its number is the row count plus one. The guard ends
// before DisableAppendPoint, so the deferred redraw runs first.
void TfMain::PointsMouseUp(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers)
{
    if (button != Qt::LeftButton)
        return;
    fLButtonDown = false;
    TImageView* v = PointView();
    if (!appendpoint || fScrollWithLeftButton || !v)
        return;
    const QPointF p = v->ScreenToBitmap(screenPos);
    const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
    if (x < 0 || y < 0 || x > v->BitmapWidth() || y > v->BitmapHeight())
        return;
    {
        TPointTable::TUpdateGuard guard(*mdPoints);
        mdPoints->Open();
        TableAppendPoint(mdPoints->RecordCount() + 1, x, y);
    }
    DisableAppendPoint();
}

// Records that this press scrolled the view, which cancels a point add on release.
void TfMain::PointsViewScrolled()
{
    if (fLButtonDown)
        fScrollWithLeftButton = true;
}

// Writes the marker's centre into the current row. A rectangle {10, 20, 14, 24} gives (12, 22) by
// integer halving.
void TfMain::PointsObjectMoved(int handle)
{
    TImageView* v = PointView();
    if (!v || handle == hFrame || !v->IsObject(handle) || !mdPoints->Current())
        return;
    // The press made the marker's row current; should it not have, find the row now.
    if (mdPoints->Current()->hBitmap != handle && FindPoint2(handle) < 0)
        return;
    const TObjRect r = v->ObjRect(handle);
    bmpX = r.Left + (r.Right - r.Left) / 2;
    bmpY = r.Top + (r.Bottom - r.Top) / 2;
    // Edited, not posted: the next move to another row, append or export posts it.
    mdPoints->SetImgX(bmpX);
    mdPoints->SetImgY(bmpY);
}
