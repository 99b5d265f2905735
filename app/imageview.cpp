/*
 * Shows one picture in a scroll area at any zoom and keeps overlay boxes on top of it that the
 * user can select, move and resize. A picture set by LoadFromFile or SetBitmap lands in FBitmap,
 * and BuildPyramid then derives halved copies from it. paintEvent draws from whichever copy
 * matches the zoom, then draws the boxes. Picture coordinates and viewport coordinates are
 * converted through FZoom, the scroll bar values and PictureOrigin. The mouse handlers share the
 * FDrag state: a press chooses scrolling, moving or resizing, each move applies it from the press
 * position, and a left release or CancelInteraction ends it.
 */
#include "imageview.h"

#include "number_format.h"
#include "picture_reader.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tessaryx;

namespace {

// Size of a resize handle in screen pixels, and how far around it a press still grabs it.
constexpr int kGripSize = 7;
constexpr int kGripSlack = 2;
// Halved copies are made until the smaller one is this small.
constexpr int kSmallestLevel = 64;
// The zoomed picture stays well inside int range.
constexpr double kMaxZoomedSize = double(1 << 30);

// One level of the pyramid: every pixel the mean of a 2x2 block, channel by
// channel (two channels at a time in the halves of a 32-bit word). An odd last
// column or row is paired with itself.
inline uint32_t Mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The masks keep red and blue in separate 16-bit halves, and adding 2 to each half makes the
    // shift by 2 round to nearest. For example, channel values 1, 2, 2, 2 give 7 + 2 = 9, and 9 >>
    // 2 = 2. The largest sum is 4 * 255 + 2 = 1022, so nothing carries into the neighbouring half.
    const uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (d & 0x00FF00FFu) + 0x00020002u;
    const uint32_t ag = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu) +
                        ((d >> 8) & 0x00FF00FFu) + 0x00020002u;
    // Masking after each shift drops the two low bits that slid down from the channel above, so
    // every channel stays in its own byte.
    return ((rb >> 2) & 0x00FF00FFu) | (((ag >> 2) & 0x00FF00FFu) << 8);
}

// Fills rows firstRow .. lastRow - 1 of dst, the halved copy of src.
void HalveRows(const QImage& src, QImage& dst, int firstRow, int lastRow)
{
    const int w = src.width(), h = src.height();
    const int pairs = w / 2;
    for (int y = firstRow; y < lastRow; ++y) {
        const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
        // On an odd-height source the last output row reads the last source row twice, so the row
        // index never goes past h - 1.
        const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y));
        for (int x = 0; x < pairs; ++x)
            out[x] = Mean4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
        // With an odd width, `pairs` covers every column except the last one, which is averaged
        // with itself here.
        if (w & 1)
            out[pairs] = Mean4(r0[w - 1], r0[w - 1], r1[w - 1], r1[w - 1]);
    }
}

QImage HalveImage(const QImage& src)
{
    // Sizes round up, so a 5 x 3 source gives 3 x 2. A null result from a failed allocation is
    // returned unfilled, and BuildPyramid stops at it.
    QImage dst((src.width() + 1) / 2, (src.height() + 1) / 2, src.format());
    if (!dst.isNull())
        HalveRows(src, dst, 0, dst.height());
    return dst;
}

// Distance in picture pixels from p to an object: a box is measured to its
// outline, a point box to the centre of its pixel (where its marker is drawn).
double DistanceTo(const TObjRect& r, QPointF p)
{
    // A point box is measured to the centre of its pixel, so a press anywhere on that pixel is at
    // most about 0.7 pixels away.
    if (r.Left == r.Right && r.Top == r.Bottom)
        return std::hypot(p.x() - (r.Left + 0.5), p.y() - (r.Top + 0.5));
    const bool inside = p.x() >= r.Left && p.x() <= r.Right && p.y() >= r.Top && p.y() <= r.Bottom;
    // Inside a box, the distance is to the nearest edge, so a press deep inside a large box counts
    // as far from it.
    if (inside)
        return std::min({p.x() - r.Left, r.Right - p.x(), p.y() - r.Top, r.Bottom - p.y()});
    // Along an axis where p lies within the box's span, both differences are negative and the max
    // picks 0. For the box 10..20 x 10..20 and p = (25, 15) this gives hypot(5, 0) = 5.
    return std::hypot(std::max({r.Left - p.x(), 0.0, p.x() - r.Right}), std::max({r.Top - p.y(), 0.0, p.y() - r.Bottom}));
}

}  // namespace

bool InOutlineBand(const QRect& screenRect, int penWidth, QPoint pos)
{
    // For example, screenRect 0..10 with penWidth 2 gives outer -2..12 and inner 2..8. A position
    // at x = 9 is in the outer rectangle but not the inner one, so it counts as in the band.
    const QRect outer = screenRect.normalized().adjusted(-2, -2, 2, 2);
    const int in = penWidth + 2;
    const bool inOuter = pos.x() >= outer.left() && pos.x() <= outer.right() && pos.y() >= outer.top() &&
                         pos.y() <= outer.bottom();
    const int il = outer.left() + in, ir = outer.right() - in, it = outer.top() + in, ib = outer.bottom() - in;
    // When the pen is too wide for an inner rectangle to exist (il > ir or it > ib), the whole
    // outer rectangle is band.
    const bool inInner = il <= ir && it <= ib && pos.x() >= il && pos.x() <= ir && pos.y() >= it && pos.y() <= ib;
    return inOuter && !inInner;
}

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Tracking lets mouseMoveEvent, and through it OnMouseMove and OnPointerPosition, fire with no
    // button held.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills every exposed pixel itself, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFrameShape(QFrame::NoFrame);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

TImageView::~TImageView() = default;

// ---------------------------------------------------------------------------
// Bitmap

bool TImageView::LoadFromFile(const QString& fileName, std::function<void(int percent)> progress)
{
    FAborted = false;
    FOutOfMemory = false;
    FLoadError.clear();
    // The new picture goes into its own image, so that a failed load leaves
    // the shown picture (and what the export would read) untouched.
    QImage image;
    QImage half;   // the first pyramid level, made while the rows are fresh
    PictureInfo info;
    // readPicture calls this once it knows the size. A null return refuses the picture, and
    // anything else is the buffer it decodes into, with its row stride.
    auto allocate = [&image, &half](int w, int h, qsizetype& bytesPerLine) -> uint8_t* {
        // The bitmap, its halved copies (a third of it) and some room to spare
        // must fit in the memory still available; otherwise this is the
        // out-of-memory case, not a process killed half way through the read.
        const int64_t pixels = int64_t(w) * int64_t(h);
        // For example, 10000 x 10000 pixels need 400 MB for the bitmap, about 133 MB for the
        // pyramid and 32 MiB of spare room. A negative availableMemory() skips the check.
        const int64_t need = pixels * 4 + pixels * 4 / 3 + (int64_t(32) << 20);
        const int64_t available = availableMemory();
        if (available >= 0 && need > available)
            return nullptr;
        image = QImage(w, h, QImage::Format_ARGB32);
        if (image.isNull())
            return nullptr;
        // This is the same condition BuildPyramid uses before it makes a first level, so a picture
        // of 64 pixels or fewer on its short side gets no halved copy.
        if (std::min(w, h) > kSmallestLevel)
            half = QImage((w + 1) / 2, (h + 1) / 2, QImage::Format_ARGB32);
        bytesPerLine = image.bytesPerLine();
        return image.bits();
    };
    // Halves each block of rows as soon as it is decoded. If `half` could not be allocated it
    // stays null, nothing is halved here, and BuildPyramid later makes every level from FBitmap.
    auto rowsReady = [&image, &half](int firstRow, int rowCount) {
        if (half.isNull())
            return;
        // Blocks hold whole pairs of rows; only the last block may end on a single row.
        const int end = firstRow + rowCount;
        // A block of rows 0..15 fills half rows 0..7. For a final block ending at an odd height
        // such as 101, half.height() is 51, and row 50 averages source row 100 with itself.
        const int last = end == image.height() ? half.height() : end / 2;
        HalveRows(image, half, firstRow / 2, last);
    };
    auto report = [&progress](int percent) {
        if (progress)
            progress(percent);
        // This lambda always returns true; the caller's progress callback has no way to give a
        // result back through it.
        return true;
    };
    // On failure, `image` and `half` are dropped when the function returns, so FBitmap and
    // FPyramid still hold the previous picture.
    if (!readPicture(fileName, allocate, report, &FLoadError, &info, rowsReady)) {
        FAborted = true;
        FOutOfMemory = info.outOfMemory;
        return false;
    }
    if (!info.hasAlpha) {
        image.reinterpretAsFormat(QImage::Format_RGB32);   // same bytes; drawing skips blending
        half.reinterpretAsFormat(QImage::Format_RGB32);
    }
    // FBitmap has to be in place before BuildPyramid, which halves from it when it is given no
    // first level.
    FBitmap = std::move(image);
    BuildPyramid(std::move(half));
    // While FSilentScroll is set, the scroll bar moves below reach scrollContentsBy without
    // reporting OnViewChange(vcPosition).
    FSilentScroll = true;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    FSilentScroll = false;
    viewport()->update();
    return true;
}

void TImageView::SetBitmap(const QImage& image)
{
    FAborted = false;
    FOutOfMemory = false;
    FLoadError.clear();
    // Any source format is converted to one of the two 32-bit layouts that HalveRows and Mean4
    // read as uint32_t pixels.
    FBitmap = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    BuildPyramid();
    FSilentScroll = true;
    UpdateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    FSilentScroll = false;
    viewport()->update();
}

void TImageView::Clear()
{
    FBitmap = QImage();
    FPyramid.clear();
    // RemoveAllObjects cancels only a move or resize drag, so a scroll drag in progress carries on
    // over the empty view.
    RemoveAllObjects();
    FSilentScroll = true;
    UpdateScrollBars();
    FSilentScroll = false;
    viewport()->update();
}

void TImageView::ClearBitmap()
{
    FBitmap = QImage();
    FPyramid.clear();
    // Unlike Clear, every kind of drag is ended here, scrolling included, while the objects and
    // their selection stay.
    CancelInteraction();
    FSilentScroll = true;
    UpdateScrollBars();
    FSilentScroll = false;
    viewport()->update();
}

void TImageView::BuildPyramid(QImage firstLevel)
{
    FPyramid.clear();
    if (!firstLevel.isNull())
        FPyramid.push_back(std::move(firstLevel));
    // Levels are chained: each one is made from the previous one and not from the full bitmap.
    const QImage* prev = FPyramid.empty() ? &FBitmap : &FPyramid.back();
    while (!prev->isNull() && std::min(prev->width(), prev->height()) > kSmallestLevel) {
        QImage next = HalveImage(*prev);
        if (next.isNull())
            break;   // no memory for it: paint from the finer levels
        FPyramid.push_back(std::move(next));
        // `prev` is set again after each push_back because growing the vector can move its
        // elements.
        prev = &FPyramid.back();
    }
}

const QImage& TImageView::PyramidLevel(int level) const
{
    // Level 0 and any out-of-range level both give the full bitmap.
    if (level <= 0 || level > int(FPyramid.size()))
        return FBitmap;
    return FPyramid[size_t(level - 1)];
}

int TImageView::PyramidLevelForZoom(double zoom) const
{
    // The coarsest level that still has at least one pixel per screen pixel.
    int level = 0;
    // Level L stands for 100 / 2^L percent. At zoom 30, level 1 (50 >= 30) qualifies but level 2
    // (25 < 30) does not, so level 1 is used. At exactly 25, level 2 is used if it exists.
    while (level + 1 < PyramidLevelCount() && 100.0 / double(1 << (level + 1)) >= zoom)
        ++level;
    return level;
}

// ---------------------------------------------------------------------------
// Zoom and scrolling

int TImageView::ZoomedWidth() const
{
    if (FBitmap.isNull())
        return 0;
    // The width is kept at 1 or more, so a 1000-pixel picture at zoom 0.05 (0.5 pixels) still gets
    // 1.
    return int(std::max<int64_t>(1, roundHalfEven(FBitmap.width() * FZoom / 100.0)));
}

int TImageView::ZoomedHeight() const
{
    if (FBitmap.isNull())
        return 0;
    return int(std::max<int64_t>(1, roundHalfEven(FBitmap.height() * FZoom / 100.0)));
}

int TImageView::ViewX() const
{
    return horizontalScrollBar()->value();
}

int TImageView::ViewY() const
{
    return verticalScrollBar()->value();
}

int TImageView::ClientWidth() const
{
    return viewport()->width();
}

int TImageView::ClientHeight() const
{
    return viewport()->height();
}

QPoint TImageView::PictureOrigin() const
{
    // A picture smaller than the view is centred in it.
    const int zw = ZoomedWidth(), zh = ZoomedHeight();
    // For example, a 400-pixel zoomed width in a 1000-pixel viewport puts the picture at x = 300.
    // A picture at least as wide as the viewport starts at 0 and is scrolled instead.
    return QPoint(zw < ClientWidth() ? (ClientWidth() - zw) / 2 : 0, zh < ClientHeight() ? (ClientHeight() - zh) / 2 : 0);
}

QPointF TImageView::ScreenToBitmap(QPoint screenPos) const
{
    const QPoint o = PictureOrigin();
    // At zoom 200 with origin 0 and ViewX 100, screen x 50 maps to (50 + 100) * 100 / 200 = 75.
    return QPointF((screenPos.x() - o.x() + ViewX()) * 100.0 / FZoom, (screenPos.y() - o.y() + ViewY()) * 100.0 / FZoom);
}

QPoint TImageView::BitmapToScreen(QPointF bitmapPos) const
{
    const QPoint o = PictureOrigin();
    return QPoint(int(roundHalfEven(bitmapPos.x() * FZoom / 100.0)) - ViewX() + o.x(),
                  int(roundHalfEven(bitmapPos.y() * FZoom / 100.0)) - ViewY() + o.y());
}

double TImageView::FittingZoom() const
{
    if (FBitmap.isNull())
        return 0;
    // Measured without scroll bars: the fitted picture needs none.
    const QSize area = maximumViewportSize();
    if (area.width() <= 0 || area.height() <= 0)
        return 0;
    // An 800 x 600 area and a 1600 x 900 bitmap give min(0.5, 0.667) * 100 = 50 percent.
    return std::min(double(area.width()) / FBitmap.width(), double(area.height()) / FBitmap.height()) * 100.0;
}

void TImageView::SetZoom(double percent)
{
    ZoomAt(percent, QPoint(ClientWidth() / 2, ClientHeight() / 2));
}

void TImageView::ZoomAt(double percent, QPoint screenPos)
{
    // The negated test also rejects NaN.
    if (!(percent > 0) || percent == FZoom)
        return;
    if (!FBitmap.isNull()) {
        // A 4096-pixel side can reach at most 2^30 / 4096 * 100 = 26,214,400 percent, which keeps
        // ZoomedWidth and ZoomedHeight within int range.
        const double limit = kMaxZoomedSize / std::max(FBitmap.width(), FBitmap.height()) * 100.0;
        percent = std::min(percent, limit);
        if (percent == FZoom)
            return;
    }
    // The anchor is taken under the old zoom and scroll. The new offsets below put that same
    // picture point back under screenPos.
    const QPointF anchor = ScreenToBitmap(screenPos);
    FZoom = percent;
    FSilentScroll = true;
    // The ranges must match the new zoom before setValue, or the scroll bars would clamp the new
    // offsets to the old ranges.
    UpdateScrollBars();
    const QPoint o = PictureOrigin();
    // For example, anchor x 75 and a zoom going from 200 to 400, with screen x 50 and origin 0,
    // give 300 - 50 = 250. A value beyond the new range is clamped by the scroll bar.
    const int x = int(roundHalfEven(anchor.x() * FZoom / 100.0)) + o.x() - screenPos.x();
    const int y = int(roundHalfEven(anchor.y() * FZoom / 100.0)) + o.y() - screenPos.y();
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
    FSilentScroll = false;
    viewport()->update();
    if (OnViewChange)
        OnViewChange(vcZoom);
}

// This is not silent: a value that changes reaches scrollContentsBy and reports vcPosition.
void TImageView::SetViewXY(int x, int y)
{
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void TImageView::UpdateScrollBars()
{
    const int zw = ZoomedWidth(), zh = ZoomedHeight();
    const QSize vp = viewport()->size();
    // A picture smaller than the viewport gets the range 0..0 and is centred by PictureOrigin
    // instead.
    horizontalScrollBar()->setRange(0, std::max(0, zw - vp.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, zh - vp.height()));
    verticalScrollBar()->setPageStep(std::max(1, vp.height()));
}

void TImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// The deltas are ignored; the whole viewport is repainted from the new scroll values.
void TImageView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (!FSilentScroll && OnViewChange)
        OnViewChange(vcPosition);
}

void TImageView::wheelEvent(QWheelEvent* event)
{
    // The event is always accepted and the base class is never called, so the wheel zooms and
    // never scrolls. Only the vertical delta counts.
    event->accept();
    if (FBitmap.isNull())
        return;
    // Fine-grained wheels send parts of a notch; a step is taken per whole notch.
    FWheelRemainder += event->angleDelta().y();
    QPoint pos = event->position().toPoint();
    if (!viewport()->rect().contains(pos))
        pos = QPoint(ClientWidth() / 2, ClientHeight() / 2);
    // One event can carry several notches, and a part notch stays in FWheelRemainder for the next
    // event.
    while (std::abs(FWheelRemainder) >= 120) {
        const int notch = FWheelRemainder > 0 ? 1 : -1;
        FWheelRemainder -= notch * 120;
        // Each step is 8 % of the zoom, at least 1. At 100 the zoom goes to 108 or 92; at 5 the
        // step is 1.
        const double step = std::max<double>(1.0, double(roundHalfEven(FZoom * 8.0 / 100.0)));
        const double next = FZoom + notch * step;
        // At zoom 1 a step down would give 0, so that notch is used up without zooming.
        if (next <= 0)
            continue;
        if (OnBeforeWheelZoom)
            OnBeforeWheelZoom(next);
        ZoomAt(next, pos);
    }
}

// ---------------------------------------------------------------------------
// Objects

TImageView::TObject* TImageView::Find(int handle)
{
    // This is a linear search. The pointer it returns is valid only until FObjects next grows or
    // loses an element.
    for (auto& o : FObjects)
        if (o.Handle == handle)
            return &o;
    return nullptr;
}

const TImageView::TObject* TImageView::Find(int handle) const
{
    for (const auto& o : FObjects)
        if (o.Handle == handle)
            return &o;
    return nullptr;
}

int TImageView::AddBox(const TObjRect& rect, int style)
{
    TObject o;
    // Handles only ever increase, so a removed object's handle is never handed out again.
    o.Handle = FNextHandle++;
    o.Rect = rect;
    // Edges are put in order here, but AddBox does not apply KeepObjectsInside.
    if (o.Rect.Left > o.Rect.Right)
        std::swap(o.Rect.Left, o.Rect.Right);
    if (o.Rect.Top > o.Rect.Bottom)
        std::swap(o.Rect.Top, o.Rect.Bottom);
    o.Style = style;
    FObjects.push_back(o);
    viewport()->update();
    return o.Handle;
}

void TImageView::RemoveObject(int handle)
{
    auto it = std::find_if(FObjects.begin(), FObjects.end(), [handle](const TObject& o) { return o.Handle == handle; });
    if (it == FObjects.end())
        return;
    const bool wasSelected = it->Selected;
    FObjects.erase(it);
    // A drag on the removed object is ended, so mouseMoveEvent does not look for a handle that is
    // gone.
    if (FDragHandle == handle)
        CancelInteraction();
    viewport()->update();
    if (wasSelected)
        NotifySelection();
}

void TImageView::RemoveAllObjects()
{
    const bool anySelected = std::any_of(FObjects.begin(), FObjects.end(), [](const TObject& o) { return o.Selected; });
    FObjects.clear();
    // Only a move or resize drag refers to an object; a scroll drag is left running.
    if (FDrag == dkMove || FDrag == dkResize)
        CancelInteraction();
    viewport()->update();
    if (anySelected)
        NotifySelection();
}

QList<int> TImageView::Objects() const
{
    QList<int> list;
    for (const auto& o : FObjects)
        list << o.Handle;
    return list;
}

bool TImageView::IsObject(int handle) const
{
    return Find(handle) != nullptr;
}

TObjRect TImageView::ObjRect(int handle) const
{
    const TObject* o = Find(handle);
    // An unknown handle gives an all-zero rect, the same as a real point box at (0, 0); IsObject
    // tells the two apart.
    return o ? o->Rect : TObjRect();
}

void TImageView::SetObjRect(int handle, const TObjRect& rect)
{
    if (TObject* o = Find(handle)) {
        o->Rect = rect;
        if (o->Rect.Left > o->Rect.Right)
            std::swap(o->Rect.Left, o->Rect.Right);
        if (o->Rect.Top > o->Rect.Bottom)
            std::swap(o->Rect.Top, o->Rect.Bottom);
        viewport()->update();
    }
}

int TImageView::ObjLeft(int handle) const { return ObjRect(handle).Left; }
int TImageView::ObjTop(int handle) const { return ObjRect(handle).Top; }
int TImageView::ObjRight(int handle) const { return ObjRect(handle).Right; }
int TImageView::ObjBottom(int handle) const { return ObjRect(handle).Bottom; }

QRect TImageView::ObjScreenRect(int handle) const
{
    const TObject* o = Find(handle);
    return o ? ScreenRectOf(o->Rect) : QRect();
}

int TImageView::ObjWidth(int handle) const
{
    const TObject* o = Find(handle);
    // For example, Left 10 and Right 20 give 11. A point box gives 1, and an unknown handle gives
    // 0.
    return o ? o->Rect.Right - o->Rect.Left + 1 : 0;
}

int TImageView::ObjHeight(int handle) const
{
    const TObject* o = Find(handle);
    return o ? o->Rect.Bottom - o->Rect.Top + 1 : 0;
}

void TImageView::MoveObjLeft(int handle, int value)
{
    if (TObject* o = Find(handle)) {
        // For example, Left 10 and Right 20 moved to 15 give Right 25. This is not limited by
        // KeepObjectsInside.
        o->Rect.Right += value - o->Rect.Left;
        o->Rect.Left = value;
        viewport()->update();
    }
}

void TImageView::MoveObjTop(int handle, int value)
{
    if (TObject* o = Find(handle)) {
        o->Rect.Bottom += value - o->Rect.Top;
        o->Rect.Top = value;
        viewport()->update();
    }
}

int TImageView::ObjStyle(int handle) const
{
    const TObject* o = Find(handle);
    return o ? o->Style : 0;
}

void TImageView::SetObjStyle(int handle, int style)
{
    if (TObject* o = Find(handle)) {
        o->Style = style;
        viewport()->update();
    }
}

QString TImageView::ObjText(int handle) const
{
    const TObject* o = Find(handle);
    return o ? o->Text : QString();
}

void TImageView::SetObjText(int handle, const QString& text)
{
    if (TObject* o = Find(handle)) {
        o->Text = text;
        viewport()->update();
    }
}

QColor TImageView::ObjPenColor(int handle) const
{
    const TObject* o = Find(handle);
    return o ? o->PenColor : QColor();
}

void TImageView::SetObjPenColor(int handle, const QColor& color)
{
    if (TObject* o = Find(handle)) {
        o->PenColor = color;
        viewport()->update();
    }
}

int TImageView::ObjPenWidth(int handle) const
{
    const TObject* o = Find(handle);
    return o ? o->PenWidth : 0;
}

void TImageView::SetObjPenWidth(int handle, int width)
{
    if (TObject* o = Find(handle)) {
        // A negative width becomes 0, and PaintObjects then draws no outline but still places the
        // text as if the width were 1.
        o->PenWidth = std::max(0, width);
        viewport()->update();
    }
}

void TImageView::NotifySelection()
{
    // Repaints first, because the grips drawn depend on which objects are selected.
    viewport()->update();
    if (OnSelectionChanged)
        OnSelectionChanged();
}

void TImageView::SelectObject(int handle)
{
    TObject* o = Find(handle);
    if (!o || o->Selected)
        return;
    o->Selected = true;
    NotifySelection();
}

void TImageView::DeselectObject(int handle)
{
    TObject* o = Find(handle);
    if (!o || !o->Selected)
        return;
    o->Selected = false;
    NotifySelection();
}

void TImageView::DeselectAll()
{
    bool changed = false;
    for (auto& o : FObjects) {
        // OnSelectionChanged fires once, and only if at least one object was selected.
        changed |= o.Selected;
        o.Selected = false;
    }
    if (changed)
        NotifySelection();
}

bool TImageView::IsSelected(int handle) const
{
    const TObject* o = Find(handle);
    return o && o->Selected;
}

QList<int> TImageView::SelectedObjects() const
{
    QList<int> list;
    for (const auto& o : FObjects)
        if (o.Selected)
            list << o.Handle;
    return list;
}

void TImageView::SetGripPenStyle(Qt::PenStyle style)
{
    FGripPenStyle = style;
    viewport()->update();
}

void TImageView::SetGripBrushStyle(Qt::BrushStyle style)
{
    FGripBrushStyle = style;
    viewport()->update();
}

int TImageView::FindNearestObject(QPoint screenPos, double* distance) const
{
    const QPointF p = ScreenToBitmap(screenPos);
    int best = -1;
    double bestDist = std::numeric_limits<double>::infinity();
    for (const auto& o : FObjects) {
        // Only osShown is required here, while a press in mousePressEvent also requires
        // osSelectable.
        if (!(o.Style & osShown))
            continue;
        const double d = DistanceTo(o.Rect, p);
        // Using <= lets a later object win a tie. At equal distance that is the one drawn on top.
        if (d <= bestDist) {   // the later (upper) object wins a tie
            bestDist = d;
            best = o.Handle;
        }
    }
    if (distance)
        *distance = best >= 0 ? bestDist : -1;
    // The distance is in picture pixels and the limit in screen pixels. At zoom 200, 2 picture
    // pixels are 4 screen pixels, beyond the default limit of 3.
    if (best >= 0 && bestDist * FZoom / 100.0 > FSelectionDistance)
        return -1;
    return best;
}

TObjRect TImageView::KeptInside(TObjRect r, bool moving) const
{
    if (!FKeepInside || FBitmap.isNull())
        return r;
    const int W = FBitmap.width(), H = FBitmap.height();
    if (moving) {
        const int w = r.Right - r.Left, h = r.Bottom - r.Top;
        // A move keeps the size. For W 100 and a box with Right - Left = 20 at Left 90, Left
        // becomes 80 and Right 100. A box wider than the picture is pinned to Left 0.
        r.Left = std::clamp(r.Left, 0, std::max(0, W - w));
        r.Top = std::clamp(r.Top, 0, std::max(0, H - h));
        r.Right = r.Left + w;
        r.Bottom = r.Top + h;
    } else {
        // A resize clamps each edge on its own into 0..W and 0..H, so a far edge may lie on W or
        // H.
        r.Left = std::clamp(r.Left, 0, W);
        r.Right = std::clamp(r.Right, 0, W);
        r.Top = std::clamp(r.Top, 0, H);
        r.Bottom = std::clamp(r.Bottom, 0, H);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Mouse

QRect TImageView::ScreenRectOf(const TObjRect& r) const
{
    return QRect(BitmapToScreen(QPointF(r.Left, r.Top)), BitmapToScreen(QPointF(r.Right, r.Bottom)));
}

namespace {
// Centres of the eight handles: corners and edge middles, clockwise from the top-left.
QPoint GripCentre(const QRect& r, int i)
{
    const int xs[3] = {r.left(), (r.left() + r.right()) / 2, r.right()};
    const int ys[3] = {r.top(), (r.top() + r.bottom()) / 2, r.bottom()};
    // Index order: 0 top-left, 1 top middle, 2 top-right, 3 right middle, 4 bottom-right, 5 bottom
    // middle, 6 bottom-left, 7 left middle. mouseMoveEvent's resize cases rely on this order.
    static const int gx[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static const int gy[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return QPoint(xs[gx[i]], ys[gy[i]]);
}
}  // namespace

int TImageView::GripAt(QPoint screenPos, int* handle) const
{
    // The search runs backwards, so where grips overlap, the object painted last wins.
    for (auto it = FObjects.rbegin(); it != FObjects.rend(); ++it) {
        if (!it->Selected || (it->Style & (osShown | osResizable)) != (osShown | osResizable))
            continue;
        const QRect r = ScreenRectOf(it->Rect);
        for (int i = 0; i < 8; ++i) {
            const QPoint c = GripCentre(r, i);
            // The half-size is 3 + 2 = 5, so each grip takes presses in an 11 x 11 square around
            // its centre. `handle` must not be null.
            const int half = kGripSize / 2 + kGripSlack;
            if (std::abs(screenPos.x() - c.x()) <= half && std::abs(screenPos.y() - c.y()) <= half) {
                *handle = it->Handle;
                return i;
            }
        }
    }
    return -1;
}

void TImageView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // This hook sees every button before the view acts; only the left button starts a drag.
    if (OnMouseDown)
        OnMouseDown(pos, event->button(), event->modifiers());
    if (event->button() != Qt::LeftButton || FBitmap.isNull())
        return;
    FDrag = dkNone;
    FDragStart = pos;
    if (FObjectInteraction) {
        int handle = -1;
        const int grip = GripAt(pos, &handle);
        // Grips are tested first, so a grip that lies over another object's outline resizes rather
        // than selects.
        if (grip >= 0) {
            FDrag = dkResize;
            FDragHandle = handle;
            FDragGrip = grip;
            FDragStartRect = Find(handle)->Rect;
            return;
        }
        // Nearest selectable object within reach.
        int hit = -1;
        double best = std::numeric_limits<double>::infinity();
        const QPointF q = ScreenToBitmap(pos);
        for (const auto& o : FObjects) {
            if ((o.Style & (osShown | osSelectable)) != (osShown | osSelectable))
                continue;
            const double d = DistanceTo(o.Rect, q);
            if (d <= best) {
                best = d;
                hit = o.Handle;
            }
        }
        if (hit >= 0 && best * FZoom / 100.0 <= FSelectionDistance) {
            TObject* o = Find(hit);
            if (!o->Selected) {
                // Without Shift, the other objects are deselected. A press on an object that is
                // already selected leaves the selection as it is.
                if (!(event->modifiers() & Qt::ShiftModifier)) {
                    for (auto& other : FObjects)
                        other.Selected = false;
                }
                o->Selected = true;
                NotifySelection();
                o = Find(hit);   // the hook may have changed the object list
            }
            // A selectable object that cannot move still takes the press, so the return below
            // keeps the press from starting a scroll.
            if (o && (o->Style & osMovable)) {
                FDrag = dkMove;
                FDragHandle = hit;
                FDragStartRect = o->Rect;
            }
            return;
        }
    }
    // This is reached when object interaction is off or the press hits no object in reach.
    if (FScrollInteraction) {
        FDrag = dkScroll;
        FDragStartOffset = QPoint(ViewX(), ViewY());
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (OnMouseMove)
        OnMouseMove(pos, event->buttons(), event->modifiers());
    switch (FDrag) {
    case dkNone:
        break;
    case dkScroll: {
        const QPoint d = pos - FDragStart;
        // The offset is measured from the press, so the picture point that was pressed follows the
        // pointer.
        SetViewXY(FDragStartOffset.x() - d.x(), FDragStartOffset.y() - d.y());
        break;
    }
    case dkMove:
    case dkResize: {
        TObject* o = Find(FDragHandle);
        // The object may have been removed by a hook or caller during the drag.
        if (!o) {
            CancelInteraction();
            break;
        }
        TObjRect r = FDragStartRect;
        if (FDrag == dkMove) {
            // The move is always measured from the press position and the start rect, so rounding
            // never adds up over many events. At zoom 200, 7 screen pixels are 3.5 picture pixels
            // before rounding.
            const int dx = int(roundHalfEven((pos.x() - FDragStart.x()) * 100.0 / FZoom));
            const int dy = int(roundHalfEven((pos.y() - FDragStart.y()) * 100.0 / FZoom));
            r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy;
            r = KeptInside(r, true);
        } else {
            const QPointF q = ScreenToBitmap(pos);
            const int x = int(roundHalfEven(q.x())), y = int(roundHalfEven(q.y()));
            const int g = FDragGrip;
            // Each edge stops at the opposite one, so dragging the left grip past Right gives Left
            // == Right, a box 1 pixel wide.
            if (g == 0 || g == 6 || g == 7)
                r.Left = std::min(x, r.Right);
            if (g == 2 || g == 3 || g == 4)
                r.Right = std::max(x, r.Left);
            if (g == 0 || g == 1 || g == 2)
                r.Top = std::min(y, r.Bottom);
            if (g == 4 || g == 5 || g == 6)
                r.Bottom = std::max(y, r.Top);
            r = KeptInside(r, false);
        }
        // The hook fires only for steps that really changed the rect, so pointer jitter within one
        // picture pixel stays quiet.
        if (!(r == o->Rect)) {
            o->Rect = r;
            viewport()->update();
            if (OnObjectMoveResize)
                OnObjectMoveResize(FDragHandle);
        }
        break;
    }
    }
    if (OnPointerPosition)
        OnPointerPosition(pos);
}

void TImageView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release ends the drag, and OnMouseUp comes after that.
    if (event->button() == Qt::LeftButton)
        CancelInteraction();
    if (OnMouseUp)
        OnMouseUp(event->position().toPoint(), event->button(), event->modifiers());
}

void TImageView::CancelInteraction()
{
    FDrag = dkNone;
    FDragHandle = -1;
    FDragGrip = -1;
}

void TImageView::SetViewCursor(const QCursor& cursor)
{
    viewport()->setCursor(cursor);
}

QCursor TImageView::ViewCursor() const
{
    return viewport()->cursor();
}

bool TImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Enter && OnMouseEnter)
        OnMouseEnter();
    else if (event->type() == QEvent::Leave && OnMouseLeave)
        OnMouseLeave();
    // The hooks run first, and then the base class handles the event and routes it on to the
    // handlers above.
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// Painting

void TImageView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const QRect exposed = event->rect();
    // Every exposed pixel gets the window colour first, because of WA_OpaquePaintEvent. This
    // covers the margins around a centred picture.
    p.fillRect(exposed, palette().color(QPalette::Window));
    if (FBitmap.isNull())
        return;
    const QPoint o = PictureOrigin();
    const QRect target(o.x() - ViewX(), o.y() - ViewY(), ZoomedWidth(), ZoomedHeight());
    const QRect draw = exposed & target;
    if (!draw.isEmpty()) {
        const QImage& img = PyramidLevel(PyramidLevelForZoom(FZoom));
        const double sx = double(img.width()) / target.width();
        const double sy = double(img.height()) / target.height();
        // For example, a 1000-pixel level drawn into a 2000-pixel target gives sx = 0.5, so target
        // x 100..300 reads source x 50..150.
        const QRectF source((draw.x() - target.x()) * sx, (draw.y() - target.y()) * sy, draw.width() * sx,
                            draw.height() * sy);
        // The image is copied exactly only when the chosen level matches the zoomed size, as at
        // zoom 100 with level 0. Any other size is drawn smoothly scaled.
        const bool scaled = img.width() != target.width() || img.height() != target.height();
        p.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
        if (scaled)
            p.drawImage(QRectF(draw), img, source);
        else
            p.drawImage(draw.topLeft(), img, source.toRect());
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    PaintObjects(p, exposed);
}

void TImageView::PaintObjects(QPainter& p, const QRect& exposed)
{
    // Hooks draw markers and labels beyond the box itself; leave them room.
    const QRect reach = exposed.adjusted(-64, -64, 64, 64);
    for (size_t i = 0; i < FObjects.size(); ++i) {
        const TObject o = FObjects[i];   // a copy: the hook may change the list
        if (!(o.Style & osShown))
            continue;
        const QRect sr = ScreenRectOf(o.Rect);
        // The rect is normalised and grown by one pixel, so point boxes and thin boxes still pass
        // the test.
        if (!sr.normalized().adjusted(-1, -1, 1, 1).intersects(reach))
            continue;
        if (OnDrawObject) {
            p.save();
            const bool drawn = OnDrawObject(p, o.Handle, sr);
            p.restore();
            if (drawn)
                continue;
        }
        // The outline lies inside the box's edges and keeps its width at any zoom.
        const int w = std::max(1, o.PenWidth);
        // The box is at least w on each side, so a point box is drawn as a w x w square.
        const int bw = std::max(w, sr.right() - sr.left());
        const int bh = std::max(w, sr.bottom() - sr.top());
        const QRect box(sr.left(), sr.top(), bw, bh);
        if (o.PenWidth > 0) {
            // The four strips are filled inside the box, top, bottom, left and right, so the
            // outline keeps its screen width at any zoom.
            p.fillRect(QRect(box.left(), box.top(), bw, w), o.PenColor);
            p.fillRect(QRect(box.left(), box.top() + bh - w, bw, w), o.PenColor);
            p.fillRect(QRect(box.left(), box.top(), w, bh), o.PenColor);
            p.fillRect(QRect(box.left() + bw - w, box.top(), w, bh), o.PenColor);
        }
        if (!o.Text.isEmpty()) {
            p.setPen(o.PenColor);
            // The text starts just inside the outline's corner and is clipped to the box.
            p.drawText(box.adjusted(w + 2, w + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, o.Text);
        }
    }
    // With both grip styles off, the grips are skipped entirely.
    if (FGripPenStyle == Qt::NoPen && FGripBrushStyle == Qt::NoBrush)
        return;
    p.setPen(QPen(QColor(Qt::black), 1, FGripPenStyle));
    p.setBrush(QBrush(QColor(Qt::white), FGripBrushStyle));
    // Grips are drawn for every selected shown object, after all outlines, so they lie on top.
    // OnDrawObject is not consulted for them.
    for (const auto& o : FObjects) {
        if (!o.Selected || !(o.Style & osShown))
            continue;
        const QRect sr = ScreenRectOf(o.Rect);
        for (int i = 0; i < 8; ++i) {
            const QPoint c = GripCentre(sr, i);
            // The rectangle is kGripSize - 1 wide because the 1-pixel pen adds a pixel to its
            // drawn width.
            p.drawRect(QRect(c.x() - kGripSize / 2, c.y() - kGripSize / 2, kGripSize - 1, kGripSize - 1));
        }
    }
}
