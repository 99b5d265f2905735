/*
 * Shows the control points in a hand-laid item view in which each model row is a record two lines
 * high, split into vertical bands: number, x/y labels, pixel values, longitude/latitude labels,
 * geographic values and, while a PointFit has errors, the error and left-out error bands.
 * updateBandWidths fixes the band positions; recordRect, bandRect, cell, visualRect and indexAt
 * map between rows, bands, lines, rectangles and model indexes; moveCursor walks the cells for the
 * keyboard. Changing the current index selects the whole record and emits currentRecordChanged
 * only when the row changes. Painting lets the delegate draw each model column and draws the
 * labels and error texts itself.
 */
#include "app/points/point_grid.h"

#include <QPainter>
#include <QPaintEvent>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

#include "app/points/point_fit.h"
#include "app/points/point_grid_delegate.h"

namespace tessaryx {

using Column = ControlPointModel::Column;

namespace {

const QString kPixelLabels[2] = {QStringLiteral("X:"), QStringLiteral("Y:")};
const QString kGeoLabels[2] = {QStringLiteral("  Долгота:"), QStringLiteral("  Широта:")};
// Room between a band's text and the next band.
constexpr int kBandPadding = 8;
// The worst point's errors stand out in this colour (unless its record is highlighted).
const QColor kWorstColour(192, 0, 0);
const QString kErrorTip = QStringLiteral("Ошибка точки при преобразовании по всем точкам: в пикселях изображения и в "
                                         "метрах на карте");
const QString kLeftOutTip = QStringLiteral("Ошибка точки по остальным точкам: насколько преобразование без этой точки "
                                           "расходится с ней. Выделены точки, у которых она намного больше, чем у "
                                           "остальных");

}  // namespace

PointGrid::PointGrid(ControlPointModel* model, QWidget* parent)
    : QAbstractItemView(parent), m_model(model), m_delegate(new PointGridDelegate(this)),
      m_emptyText(QStringLiteral("Нет точек привязки"))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The current record is highlighted by the grid itself; clicks only move it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setReadOnly(false);
    setTabKeyNavigation(true);
    // Every record spans 2 * m_lineHeight pixels; scrolling, hit testing and painting all build on
    // this.
    m_lineHeight = fontMetrics().height() + 6;
    const auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(model, &QAbstractItemModel::modelReset, this, relayout);
    // There is no fit yet, so the error bands start at zero width.
    updateBandWidths();
}

void PointGrid::setPictureSize(QSize size) { m_delegate->setPictureSize(size); }

void PointGrid::setFit(const PointFit* fit)
{
    // Only the current fit's changed() may refresh this grid.
    if (m_fit)
        disconnect(m_fit, nullptr, this, nullptr);
    m_fit = fit;
    const auto refresh = [this] {
        updateBandWidths();
        updateGeometry();
        viewport()->update();
    };
    if (fit)
        connect(fit, &PointFit::changed, this, refresh);
    // Run once at once so the bands match whether the new fit has errors (or whether there is no
    // fit).
    refresh();
}

// Asking residuals() works the errors out again if the points changed since.
bool PointGrid::showsErrors() const { return m_fit && m_fit->residuals().has_value(); }

QSize PointGrid::pictureSize() const { return m_delegate->pictureSize(); }

void PointGrid::setEmptyText(const QString& text)
{
    m_emptyText = text;
    viewport()->update();
}

void PointGrid::setReadOnly(bool on)
{
    if (on) {
        // A running edit is committed before editing is switched off, so the typed value is kept.
        finishEditing();
        setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    }
}

void PointGrid::finishEditing()
{
    if (state() != EditingState)
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

int PointGrid::currentRecord() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void PointGrid::setCurrentRecord(int row)
{
    // A row out of range leaves the current index as it is.
    if (row < 0 || row >= m_model->count())
        return;
    const QModelIndex current = currentIndex();
    // The column the user was in is kept, so moving to another record stays on the same kind of
    // value; X when nothing is current.
    const Column column = current.isValid() ? ControlPointModel::columnOf(current) : Column::X;
    // NoUpdate moves only the current index; currentChanged then selects the record.
    selectionModel()->setCurrentIndex(indexOf(row, column), QItemSelectionModel::NoUpdate);
}

// ---- geometry ----

QRect PointGrid::recordRect(int row) const
{
    // For m_lineHeight 20, row 3 and offset 50: top 120 - 50 = 70, height 40.
    return QRect(0, 2 * row * m_lineHeight - verticalOffset(), viewport()->width(), 2 * m_lineHeight);
}

QRect PointGrid::bandRect(int row, int band, int line) const
{
    const int top = 2 * row * m_lineHeight - verticalOffset();
    // The number is centred over both lines of its record.
    if (band == NumberBand)
        return QRect(m_bandLeft[band], top, m_bandWidth[band], 2 * m_lineHeight);
    return QRect(m_bandLeft[band], top + line * m_lineHeight, m_bandWidth[band], m_lineHeight);
}

QModelIndex PointGrid::cell(int row, int band, int line) const
{
    if (row < 0 || row >= m_model->count())
        return {};
    switch (band) {
    case NumberBand:
    case ErrorBand:
    case LeftOutBand: return indexOf(row, Column::Number);   // read-only: a click there edits nothing
    case PixelLabelBand:
    case PixelBand: return indexOf(row, line == 0 ? Column::X : Column::Y);
    default: return indexOf(row, line == 0 ? Column::Longitude : Column::Latitude);
    }
}

QRect PointGrid::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model)
        return {};
    // Each column maps to the band its value is drawn in; the label bands are never a cell's
    // rectangle.
    switch (ControlPointModel::columnOf(index)) {
    case Column::Number: return bandRect(index.row(), NumberBand, 0);
    case Column::X: return bandRect(index.row(), PixelBand, 0);
    case Column::Y: return bandRect(index.row(), PixelBand, 1);
    case Column::Longitude: return bandRect(index.row(), GeoBand, 0);
    case Column::Latitude: return bandRect(index.row(), GeoBand, 1);
    }
    return {};
}

QModelIndex PointGrid::indexAt(const QPoint& point) const
{
    const int y = point.y() + verticalOffset();
    // The zero check keeps the divisions below from dividing by zero.
    if (y < 0 || m_lineHeight <= 0)
        return {};
    for (int band = 0; band < BandCount; ++band)
        if (point.x() >= m_bandLeft[band] && point.x() < m_bandLeft[band] + m_bandWidth[band])
            return cell(y / (2 * m_lineHeight), band, (y / m_lineHeight) % 2);
    return {};
}

void PointGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // The whole record comes into view, both of its lines.
    const QRect r = recordRect(index.row());
    const int height = viewport()->height();
    int offset = verticalOffset();
    // A record above the top is aligned to the top; one below the bottom moves by the lesser of
    // aligning its bottom and aligning its top, so a record taller than the viewport shows its
    // top. Viewport 100, record 90 to 129: offset grows by min(90, 30) = 30. A record already in
    // view leaves EnsureVisible with nothing to move.
    if (hint == PositionAtTop || r.top() < 0)
        offset += r.top();
    else if (hint == PositionAtBottom || r.bottom() >= height)
        offset += std::min(r.top(), r.bottom() + 1 - height);
    else if (hint == PositionAtCenter)
        offset += r.center().y() - height / 2;
    // The scroll bar clamps the value to its range.
    verticalScrollBar()->setValue(offset);
}

QModelIndex PointGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = m_model->count();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return cell(0, PixelBand, 0);
    int row = current.row();
    const Column column = ControlPointModel::columnOf(current);
    int band = column == Column::Number ? NumberBand
               : column == Column::X || column == Column::Y ? PixelBand
                                                             : GeoBand;
    int line = column == Column::Y || column == Column::Latitude ? 1 : 0;
    // At least one record per page, so Page Up and Page Down move even when the viewport is
    // shorter than a record.
    const int recordsPerPage = std::max(1, viewport()->height() / (2 * m_lineHeight));
    switch (cursorAction) {
    case MoveUp:
        // The number band has a single line, so moving up from it goes straight to the previous
        // record.
        if (line == 1 && band != NumberBand) {
            line = 0;
        } else if (row > 0) {
            --row;
            line = 1;
        }
        break;
    case MoveDown:
        if (line == 0 && band != NumberBand) {
            line = 1;
        } else if (row < count - 1) {
            ++row;
            line = 0;
        }
        break;
    // Left and right skip the label bands and keep the row and line.
    case MoveLeft: band = band == GeoBand ? PixelBand : NumberBand; break;
    case MoveRight: band = band == NumberBand ? PixelBand : GeoBand; break;
    case MoveNext:
        // The editable cells in reading order: x, y, longitude, latitude, then the next record.
        if (band == NumberBand) {
            band = PixelBand;
            line = 0;
        } else if (line == 0) {
            line = 1;
        } else if (band == PixelBand) {
            band = GeoBand;
            line = 0;
        } else if (row < count - 1) {
            ++row;
            band = PixelBand;
            line = 0;
        }
        break;
    case MovePrevious:
        // From the number band, MovePrevious goes forward to x rather than back.
        if (band == NumberBand) {
            band = PixelBand;
            line = 0;
        } else if (line == 1) {
            line = 0;
        } else if (band == GeoBand) {
            band = PixelBand;
            line = 1;
        } else if (row > 0) {
            --row;
            band = GeoBand;
            line = 1;
        }
        break;
    // Home and End keep the band and line.
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    case MovePageUp: row = std::max(0, row - recordsPerPage); break;
    case MovePageDown: row = std::min(count - 1, row + recordsPerPage); break;
    }
    return cell(row, band, line);
}

int PointGrid::horizontalOffset() const { return 0; }

int PointGrid::verticalOffset() const { return verticalScrollBar()->value(); }

bool PointGrid::isIndexHidden(const QModelIndex&) const { return false; }

void PointGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelection selection;
    // Any record the rectangle touches is selected whole, number through latitude.
    for (int row = 0; row < m_model->count(); ++row)
        if (recordRect(row).intersects(rect))
            selection.select(indexOf(row, Column::Number), indexOf(row, Column::Latitude));
    selectionModel()->select(selection, command);
}

QRegion PointGrid::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection)
        for (int row = range.top(); row <= range.bottom(); ++row)
            region += recordRect(row);
    return region;
}

void PointGrid::minimumBandWidths(int (&w)[BandCount], bool withErrors) const
{
    const QFontMetrics fm = fontMetrics();
    // The sample texts set the widths: two digits of number, four of pixels, the longest
    // longitude.
    w[NumberBand] = fm.horizontalAdvance(QStringLiteral("99")) + kBandPadding;
    w[PixelLabelBand] = std::max(fm.horizontalAdvance(kPixelLabels[0]), fm.horizontalAdvance(kPixelLabels[1])) +
                        kBandPadding;
    w[PixelBand] = fm.horizontalAdvance(QStringLiteral("9999")) + kBandPadding;
    w[GeoLabelBand] = std::max(fm.horizontalAdvance(kGeoLabels[0]), fm.horizontalAdvance(kGeoLabels[1])) +
                      kBandPadding;
    w[GeoBand] = fm.horizontalAdvance(QStringLiteral("-179.999999")) + kBandPadding;
    w[ErrorBand] = 0;
    w[LeftOutBand] = 0;
    if (withErrors) {
        // Bold: the errors of a point that stands out are drawn so.
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        // The widest texts the error formats give before they switch: "99.9" pixels and "9999"
        // metres; both error bands get the same width.
        w[ErrorBand] = std::max(bfm.horizontalAdvance(pixelErrorText(99.9)), bfm.horizontalAdvance(metreErrorText(9999))) +
                       kBandPadding;
        w[LeftOutBand] = w[ErrorBand];
    }
}

QSize PointGrid::sizeHint() const
{
    int w[BandCount];
    minimumBandWidths(w, true);
    int width = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    for (int b = 0; b < BandCount; ++b)
        width += w[b];
    return QSize(width, QAbstractItemView::sizeHint().height());
}

void PointGrid::updateBandWidths()
{
    // The bands share the width 25 : 20 : 65 : 70 : 85, but the number and
    // the labels never get less than their text needs; the values share the
    // rest. The errors, when shown, take what they need at the right.
    static const int parts[GeoBand + 1] = {25, 20, 65, 70, 85};
    // total is 265. For a viewport 530 wide without errors: 50, 40, 130, 140 and 170 before the
    // minimums are applied.
    const int total = 25 + 20 + 65 + 70 + 85;
    int least[BandCount];
    minimumBandWidths(least, showsErrors());
    int* w = m_bandWidth;
    w[ErrorBand] = least[ErrorBand];
    w[LeftOutBand] = least[LeftOutBand];
    const int width = std::max(0, viewport()->width() - w[ErrorBand] - w[LeftOutBand]);
    for (int b = 0; b <= GeoBand; ++b)
        w[b] = width * parts[b] / total;
    for (int b : {NumberBand, PixelLabelBand, GeoLabelBand})
        w[b] = std::max(w[b], least[b]);
    const int rest = width - w[NumberBand] - w[PixelLabelBand] - w[GeoLabelBand];
    // Pixel numbers are short; the longitudes and the placeholder get the rest,
    // as much as they need once four digits fit.
    const int pixel = least[PixelBand], geo = least[GeoBand];
    // Continuing with least needs of, say, 40 for pixels and 90 for longitudes, and rest 300:
    // pixels get max(40, 300 - 90) = 210 and longitudes 90. A rest no larger than the pixel need
    // is shared 65 : 85.
    w[PixelBand] = rest > pixel ? std::max(pixel, rest - geo) : std::max(1, rest * 65 / (65 + 85));
    w[GeoBand] = std::max(1, rest - w[PixelBand]);
    int left = 0;
    for (int b = 0; b < BandCount; ++b) {
        // Every band gets at least 1 pixel except an error band of width 0, which stays hidden so
        // indexAt and the tooltips pass it by. Each left edge is the sum of the widths before it.
        if ((b != ErrorBand && b != LeftOutBand) || w[b] > 0)
            w[b] = std::max(w[b], 1);
        m_bandLeft[b] = left;
        left += w[b];
    }
}

void PointGrid::updateGeometries()
{
    // The range lets the last record's bottom reach the viewport's bottom; a single step scrolls
    // one line.
    const int content = 2 * m_lineHeight * m_model->count();
    verticalScrollBar()->setSingleStep(m_lineHeight);
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void PointGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // The band widths follow the new width before the scroll range is set again.
    updateBandWidths();
    updateGeometries();
}

// There is no horizontal scrolling (horizontalOffset is 0), so only dy ever moves anything.
void PointGrid::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

// ---- current record ----

void PointGrid::selectRecord(int row)
{
    // An invalid row clears the highlight.
    if (row < 0 || row >= m_model->count()) {
        selectionModel()->clearSelection();
        return;
    }
    // Rows widens the selection from the number cell to the whole record.
    selectionModel()->select(indexOf(row, Column::Number),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PointGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    const int row = current.isValid() ? current.row() : -1;
    selectRecord(row);
    if (row >= 0)
        scrollTo(current);
    viewport()->update();
    // Moving between cells of the same record does not emit currentRecordChanged.
    if (!previous.isValid() || previous.row() != row)
        emit currentRecordChanged(row);
}

// ---- painting ----

void PointGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    const int count = m_model->count();
    if (count == 0) {
        if (!m_emptyText.isEmpty()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(viewport()->rect().adjusted(4, 8, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       m_emptyText);
        }
        return;
    }
    const int recordHeight = 2 * m_lineHeight;
    // With records 40 high, offset 100 and a damaged rectangle from 0 to 99, records 2 to 4 are
    // painted.
    const int first = std::max(0, (verticalOffset() + event->rect().top()) / recordHeight);
    const int last = std::min(count - 1, (verticalOffset() + event->rect().bottom()) / recordHeight);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
        if (selected)
            p.fillRect(recordRect(row), palette().color(QPalette::Highlight));
        p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        for (int line = 0; line < 2; ++line) {
            p.drawText(bandRect(row, PixelLabelBand, line), Qt::AlignLeft | Qt::AlignVCenter, kPixelLabels[line]);
            p.drawText(bandRect(row, GeoLabelBand, line), Qt::AlignLeft | Qt::AlignVCenter, kGeoLabels[line]);
        }
        // The delegate draws every model column at its band's rectangle.
        for (int c = 0; c < ControlPointModel::kColumnCount; ++c) {
            const QModelIndex index = m_model->index(row, c);
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            if (selected)
                option.state |= QStyle::State_Selected;
            if (index == current && hasFocus())
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&p, option, index);
        }
        paintErrors(p, row, selected);
    }
}

bool PointGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && showsErrors()) {
        const QPoint pos = static_cast<QHelpEvent*>(event)->pos();
        for (int band : {ErrorBand, LeftOutBand}) {
            // Over a shown error band the tooltip explains it and the event is consumed; elsewhere
            // the base class handles it.
            if (m_bandWidth[band] > 0 && pos.x() >= m_bandLeft[band] && pos.x() < m_bandLeft[band] + m_bandWidth[band]) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                                   band == ErrorBand ? kErrorTip : kLeftOutTip, viewport());
                return true;
            }
        }
    }
    return QAbstractItemView::viewportEvent(event);
}

void PointGrid::paintErrors(QPainter& painter, int row, bool selected) const
{
    if (m_bandWidth[ErrorBand] <= 0 || !showsErrors())
        return;
    const PointResiduals& residuals = *m_fit->residuals();
    // The errors may cover fewer rows than the model or leave a row empty.
    if (size_t(row) >= residuals.points.size() || !residuals.points[size_t(row)])
        return;   // a point without both coordinates has no error
    const PointResidual& r = *residuals.points[size_t(row)];
    painter.save();
    // Marked only when it stands out: an exact fit, or errors all alike, mark nothing.
    if (std::find(residuals.outliers.begin(), residuals.outliers.end(), row) != residuals.outliers.end()) {
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        // A selected record keeps its highlighted text colour; the outlier is only bold there.
        if (!selected)
            painter.setPen(kWorstColour);
    }
    // With no point to spare the fit passes through them all: its nought says nothing.
    const bool judged = residuals.judged();
    // Unjudged, the error over all points shows "—", while the left-out error is still shown.
    const QString texts[2][2] = {
        {judged ? pixelErrorText(r.pixels) : pixelErrorText(std::nullopt),
         judged ? metreErrorText(r.metres) : metreErrorText(std::nullopt)},
        {pixelErrorText(r.leftOutPixels), metreErrorText(r.leftOutMetres)}};
    for (int band = 0; band < 2; ++band)
        for (int line = 0; line < 2; ++line)
            painter.drawText(bandRect(row, band == 0 ? ErrorBand : LeftOutBand, line).adjusted(0, 0, -2, 0),
                             Qt::AlignRight | Qt::AlignVCenter, texts[band][line]);
    // The bold font and red pen do not carry over to the next record.
    painter.restore();
}

}  // namespace tessaryx
