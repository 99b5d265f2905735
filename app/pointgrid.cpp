/*
 * Shows the control-point table as a grid in which each record takes two lines: row 2r holds X and
 * longitude, row 2r+1 holds Y and latitude. TPointGridModel maps cells to fields and turns the
 * table's insert, remove, reset and change notices into row signals. TPointGridDelegate edits
 * pixel values with a spin box and coordinates with a line edit. It checks each value with
 * PointFieldRangeError before writing, and it paints a placeholder for a missing coordinate.
 * TPointGrid spans the number cell over both lines and keeps its current cell and selection in
 * step with the table's cursor. It also sizes its columns on resize and shows a text while there
 * are no records.
 */
#include "pointgrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

#include "number_format.h"
#include "uiservice.h"

using namespace tessaryx;

QString FormatGeoValue(double value)
{
    // Six decimals with trailing zeros and a bare point removed: 37.5 gives "37.5" and 12 gives
    // "12". A tiny negative value such as -0.0000001 gives "-0.000000", which trims to "-0", shown
    // as "0".
    QString s = QString::number(value, 'f', 6);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

QString PointFieldRangeError(TPointField field, double value, int pictureWidth, int pictureHeight)
{
    const auto picture = [&](int size) {
        // The pixel range is 0 to size - 1, so for a picture 800 wide, 799 passes and 800 is
        // refused. An empty result means the value is accepted.
        return value < 0 || value > size - 1
                   ? QStringLiteral("Точки привязки не могут выходить за границы изображения. "
                                    "Значение должно быть в диапазоне от 0 до %1")
                         .arg(size - 1)
                   : QString();
    };
    // NaN fails every comparison, so it is tested apart.
    switch (field) {
    case TPointField::imgx: return picture(pictureWidth);
    case TPointField::imgy: return picture(pictureHeight);
    case TPointField::geox:
        return std::isnan(value) || value < -180 || value > 180
                   ? QStringLiteral("Значение должно быть в диапазоне от -180 до 180")
                   : QString();
    case TPointField::geoy:
        return std::isnan(value) || value < -90 || value > 90
                   ? QStringLiteral("Значение должно быть в диапазоне от -90 до 90")
                   : QString();
    default: return QString();
    }
}

// ---- model ----

TPointGridModel::TPointGridModel(TPointTable* table, QObject* parent) : QAbstractTableModel(parent), FTable(table)
{
    // Each record takes two grid rows, so record r's insert or removal announces rows 2r and 2r+1;
    // the table's before and after signals pair with the begin and end calls.
    connect(table, &TPointTable::aboutToAppendRow, this, [this](int r) { beginInsertRows({}, 2 * r, 2 * r + 1); });
    connect(table, &TPointTable::rowAppended, this, [this](int) { endInsertRows(); });
    connect(table, &TPointTable::aboutToRemoveRow, this, [this](int r) { beginRemoveRows({}, 2 * r, 2 * r + 1); });
    connect(table, &TPointTable::rowRemoved, this, [this](int) { endRemoveRows(); });
    connect(table, &TPointTable::aboutToReset, this, [this] { beginResetModel(); });
    connect(table, &TPointTable::resetDone, this, [this] { endResetModel(); });
    connect(table, &TPointTable::rowChanged, this, [this](int r) {
        // An out-of-range row is ignored rather than given to dataChanged as invalid indices; a
        // valid one refreshes both lines across all columns.
        if (r >= 0 && r < FTable->RecordCount())
            emit dataChanged(index(2 * r, 0), index(2 * r + 1, colCount - 1));
    });
}

TPointField TPointGridModel::FieldOf(const QModelIndex& index)
{
    // Only the line's parity and the column decide the field; the number column gives Number on
    // both lines, and the label columns give None.
    const bool second = index.row() % 2 == 1;
    switch (index.column()) {
    case colNumber: return TPointField::Number;
    case colImg: return second ? TPointField::imgy : TPointField::imgx;
    case colGeo: return second ? TPointField::geoy : TPointField::geox;
    default: return TPointField::None;
    }
}

int TPointGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2 * FTable->RecordCount();
}

int TPointGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QVariant TPointGridModel::data(const QModelIndex& index, int role) const
{
    // A record beyond the table's count yields no data, so the table is never read out of range.
    if (!index.isValid() || RecordOf(index) >= FTable->RecordCount())
        return {};
    const TPointRow& row = FTable->Row(RecordOf(index));
    const bool second = index.row() % 2 == 1;
    if (role == Qt::TextAlignmentRole)
        return index.column() == colNumber ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    // The number sits only on the first line; the span TPointGrid sets covers the second.
    case colNumber: return second ? QVariant() : QVariant(row.Number);
    // Labels have no edit value, so an editor never gets them.
    case colImgLabel: return role == Qt::DisplayRole ? QVariant(second ? QStringLiteral("Y:") : QStringLiteral("X:")) : QVariant();
    case colImg: return second ? row.imgy : row.imgx;
    case colGeoLabel:
        return role == Qt::DisplayRole
                   ? QVariant(second ? QStringLiteral("  Широта:") : QStringLiteral("  Долгота:"))
                   : QVariant();
    case colGeo: {
        const std::optional<double>& v = second ? row.geoy : row.geox;
        // A missing coordinate is a null variant in both roles; the delegate paints its
        // placeholder from that. The display role shows the trimmed text, and the edit role gives
        // the raw double.
        if (!v)
            return {};
        return role == Qt::DisplayRole ? QVariant(FormatGeoValue(*v)) : QVariant(*v);
    }
    default: return {};
    }
}

bool TPointGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const TPointField field = FieldOf(index);
    const int record = RecordOf(index);
    if (record >= FTable->RecordCount())
        return false;
    // The table's setters take no record, so the record is made current first; a null variant
    // clears a coordinate.
    FTable->SetCurrentRow(record);
    switch (field) {
    case TPointField::imgx: FTable->SetImgX(value.toInt()); break;
    case TPointField::imgy: FTable->SetImgY(value.toInt()); break;
    case TPointField::geox:
        FTable->SetGeoX(value.isNull() ? std::nullopt : std::optional<double>(value.toDouble()));
        break;
    case TPointField::geoy:
        FTable->SetGeoY(value.isNull() ? std::nullopt : std::optional<double>(value.toDouble()));
        break;
    default: return false;
    }
    // A change made in the grid goes into the table at once.
    FTable->Post();
    return true;
}

Qt::ItemFlags TPointGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only the pixel and coordinate columns can be edited; the number and the labels stay
    // read-only.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == colImg || index.column() == colGeo)
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- delegate ----

namespace {

// Spin buttons step within the picture, but any whole number can be typed, so
// that a value outside the range reaches the check and its message.
class TRangeSpinBox : public QSpinBox {
public:
    TRangeSpinBox(int minimum, int maximum, QWidget* parent) : QSpinBox(parent), FMin(minimum), FMax(maximum)
    {
        // The wide range lets any typed number through to the range check.
        setRange(-999999999, 999999999);
    }
    void stepBy(int steps) override
    {
        // Bounding the upper end by FMin keeps the clamp's bounds in order when there is no
        // picture size: an unset size gives a maximum of -2, and stepping then stays at 0. Select
        // all, so the next keypress replaces the stepped value.
        setValue(std::clamp(value() + steps, FMin, std::max(FMin, FMax)));
        selectAll();
    }

protected:
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() > FMin)
            e |= StepDownEnabled;
        if (value() < FMax)
            e |= StepUpEnabled;
        return e;
    }

private:
    int FMin, FMax;
};

} // namespace

TPointGridDelegate::TPointGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* TPointGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const
{
    const TPointField field = TPointGridModel::FieldOf(index);
    const QSize size = PictureSize ? PictureSize() : QSize();
    if (field == TPointField::imgx || field == TPointField::imgy) {
        // With width 800, the spin buttons run from 0 to 799.
        const int max = (field == TPointField::imgx ? size.width() : size.height()) - 1;
        auto* spin = new TRangeSpinBox(0, max, parent);
        spin->setFrame(false);
        return spin;
    }
    if (field == TPointField::geox || field == TPointField::geoy) {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // Digits, one point and a leading minus; "." is the only decimal separator.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]*\\.?[0-9]*")), edit));
        return edit;
    }
    return nullptr;
}

// The spin box gets the stored pixel; the line edit gets the stored coordinate, or stays empty
// when none is given.
void TPointGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant v = index.data(Qt::EditRole);
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(v.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(v.isNull() ? QString() : formatGeneral(v.toDouble()));
}

void TPointGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (FReporting)
        return;
    const TPointField field = TPointGridModel::FieldOf(index);
    QVariant value;
    double number = 0;
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // Takes in text typed but not yet parsed, so the value checked is the one on screen.
        spin->interpretText();
        number = spin->value();
        value = spin->value();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty()) {
            // An emptied coordinate goes back to "not given".
            model->setData(index, QVariant(), Qt::EditRole);
            return;
        }
        // The validator also accepts text that is not a number, such as "-" or "."; it becomes
        // NaN, which the range check refuses with the coordinate message.
        if (!parseDouble(text, number))
            number = std::nan("");
        value = number;
    } else {
        return;
    }
    const QSize size = PictureSize ? PictureSize() : QSize();
    const QString error = PointFieldRangeError(field, number, size.width(), size.height());
    if (!error.isEmpty()) {
        // The old value stays; the message box takes the focus from the editor,
        // which would commit it a second time without the guard.
        FReporting = true;
        Ui().ShowMessage(editor->window(), QApplication::applicationDisplayName(), error, QMessageBox::Critical);
        FReporting = false;
        return;
    }
    // A value that is unchanged writes nothing, so merely leaving an editor posts nothing to the
    // table.
    if (index.data(Qt::EditRole) == value)
        return;
    model->setData(index, value, Qt::EditRole);
}

void TPointGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TPointField field = TPointGridModel::FieldOf(index);
    // Only a missing coordinate gets the placeholder text; every other cell is drawn by the base
    // class.
    if ((field == TPointField::geox || field == TPointField::geoy) && index.data(Qt::EditRole).isNull()) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text = QStringLiteral("Укажите");
        // The placeholder is a hint, not a value: drawn in the palette's placeholder colour.
        if (!(opt.state & QStyle::State_Selected))
            opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::PlaceholderText));
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// ---- view ----

TPointGrid::TPointGrid(TPointTable* table, QWidget* parent)
    : QTableView(parent), FTable(table), FModel(new TPointGridModel(table, this)),
      FDelegate(new TPointGridDelegate(this)), FEmptyText(QStringLiteral("Нет точек привязки"))
{
    setModel(FModel);
    setItemDelegate(FDelegate);
    // The delegate reads the size when each editor opens, so SetPictureSize holds for the next
    // edit without telling the delegate.
    FDelegate->PictureSize = [this] { return FPictureSize; };
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setSortingEnabled(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The user cannot select; the highlight is set only through the selection model by
    // SelectRecord.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(true);

    // Appending a record spans only its own number cell: redoing every span on
    // each insert made loading a large point file cubic.
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // first - first % 2 goes back to the record's first line, so an insert starting at row 7
        // spans from row 6.
        for (int r = first - first % 2; r <= last; r += 2)
            setSpan(r, TPointGridModel::colNumber, 2, 1);
        FollowCursor(FTable->CurrentRow());
    });
    // A removal or reset shifts the records below it, so every span is laid again.
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateSpans(); });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateSpans(); });
    connect(table, &TPointTable::cursorMoved, this, &TPointGrid::FollowCursor);
    UpdateColumnWidths();
}

void TPointGrid::SetEmptyText(const QString& text)
{
    FEmptyText = text;
    viewport()->update();
}

void TPointGrid::SetPictureSize(int width, int height) { FPictureSize = QSize(width, height); }

// The delegate's function reads FPictureSize, so both paths give the size set last.
QSize TPointGrid::PictureSize() const { return FDelegate->PictureSize ? FDelegate->PictureSize() : FPictureSize; }

// The reverse of FieldOf: the first line holds Number, imgx and geox, and the second holds imgy
// and geoy.
QModelIndex TPointGrid::IndexOf(int record, TPointField field) const
{
    switch (field) {
    case TPointField::Number: return FModel->index(2 * record, TPointGridModel::colNumber);
    case TPointField::imgx: return FModel->index(2 * record, TPointGridModel::colImg);
    case TPointField::imgy: return FModel->index(2 * record + 1, TPointGridModel::colImg);
    case TPointField::geox: return FModel->index(2 * record, TPointGridModel::colGeo);
    case TPointField::geoy: return FModel->index(2 * record + 1, TPointGridModel::colGeo);
    default: return {};
    }
}

void TPointGrid::UpdateSpans()
{
    clearSpans();
    for (int r = 0; r < FTable->RecordCount(); ++r)
        setSpan(2 * r, TPointGridModel::colNumber, 2, 1);
    FollowCursor(FTable->CurrentRow());
}

void TPointGrid::UpdateColumnWidths()
{
    // The bands share the width 25 : 20 : 65 : 70 : 85, but the number and
    // the labels never get less than their text needs; the values share the rest.
    static const int parts[TPointGridModel::colCount] = {25, 20, 65, 70, 85};
    const int total = 25 + 20 + 65 + 70 + 85;
    const int width = viewport()->width();
    const QFontMetrics fm = fontMetrics();
    const int pad = 8;
    int w[TPointGridModel::colCount];
    // Each share is the viewport width times its part over 265; at 530 pixels, each share is twice
    // its part.
    for (int c = 0; c < TPointGridModel::colCount; ++c)
        w[c] = width * parts[c] / total;
    w[TPointGridModel::colNumber] = std::max(w[TPointGridModel::colNumber], fm.horizontalAdvance(QStringLiteral("99")) + pad);
    w[TPointGridModel::colImgLabel] = std::max(w[TPointGridModel::colImgLabel], fm.horizontalAdvance(QStringLiteral("Y:")) + pad);
    w[TPointGridModel::colGeoLabel] = std::max({w[TPointGridModel::colGeoLabel],
                                                fm.horizontalAdvance(QStringLiteral("  Долгота:")) + pad,
                                                fm.horizontalAdvance(QStringLiteral("  Широта:")) + pad});
    // What the number and label columns leave goes to the two value columns.
    const int rest = width - w[TPointGridModel::colNumber] - w[TPointGridModel::colImgLabel] - w[TPointGridModel::colGeoLabel];
    // Pixel numbers are short; the longitudes and the placeholder get the rest,
    // as much as they need once four digits fit.
    const int img = fm.horizontalAdvance(QStringLiteral("9999")) + pad;
    const int geo = fm.horizontalAdvance(QStringLiteral("-179.999999")) + pad;
    // With img 40, geo 90 and rest 200, the pixel column gets 110 and the coordinate column 90.
    // With rest 100, they get 40 and 60. With rest 30, not above img, the rest is split 65 : 85,
    // giving 13 and 17.
    w[TPointGridModel::colImg] = rest > img ? std::max(img, rest - geo) : std::max(1, rest * 65 / (65 + 85));
    w[TPointGridModel::colGeo] = std::max(1, rest - w[TPointGridModel::colImg]);
    for (int c = 0; c < TPointGridModel::colCount; ++c)
        setColumnWidth(c, std::max(w[c], 1));
}

void TPointGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The shares follow the viewport width, so they are worked out again on every resize.
    UpdateColumnWidths();
}

void TPointGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    QPainter p(viewport());
    // Drawn after the table, over the empty viewport, and only while there are no rows.
    if (FModel->rowCount() == 0 && !FEmptyText.isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(4, 8, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   FEmptyText);
    }
}

void TPointGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    // FFollowing is set while FollowCursor moves the current cell, so that move is not written
    // back to the table. A click moves the table's cursor, and the highlight then follows the row
    // the table reports as current.
    if (FFollowing || !current.isValid())
        return;
    const int record = TPointGridModel::RecordOf(current);
    if (record != FTable->CurrentRow())
        FTable->SetCurrentRow(record);
    SelectRecord(FTable->CurrentRow());
}

void TPointGrid::SelectRecord(int record)
{
    // Both lines of the current record are highlighted as one row.
    if (record < 0 || record >= FTable->RecordCount()) {
        // A record out of range clears the highlight.
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(QItemSelection(FModel->index(2 * record, 0),
                                            FModel->index(2 * record + 1, TPointGridModel::colCount - 1)),
                             QItemSelectionModel::ClearAndSelect);
}

// When the table's cursor moves to another record, the current cell keeps its line and column. For
// example, from the latitude of record 2, cursor 5 goes to row 11 in the same column. With no
// current cell, it takes the first line in the pixel column. NoUpdate leaves the highlight to
// SelectRecord.
void TPointGrid::FollowCursor(int record)
{
    if (record < 0 || record >= FTable->RecordCount()) {
        SelectRecord(-1);
        viewport()->update();
        return;
    }
    FFollowing = true;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || TPointGridModel::RecordOf(cur) != record) {
        const int line = cur.isValid() ? cur.row() % 2 : 0;
        const int column = cur.isValid() ? cur.column() : TPointGridModel::colImg;
        selectionModel()->setCurrentIndex(FModel->index(2 * record + line, column), QItemSelectionModel::NoUpdate);
    }
    FFollowing = false;
    SelectRecord(record);
    // Scrolls to the record's first line so the record comes into view.
    scrollTo(FModel->index(2 * record, TPointGridModel::colImg));
    viewport()->update();
}
