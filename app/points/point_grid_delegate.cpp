/*
 * Builds the point grid's cell editors, fills them from the model and writes their values back.
 * createEditor picks the editor by column: a RangeSpinBox bounded by m_pictureSize for x and y, a
 * line edit with a sign-and-decimal validator for longitude and latitude, and no editor for any
 * other column. setModelData reads the editor and checks the value with pointValueRangeError. It
 * then either shows the message and keeps the old value, or sets the model's data. paint draws a
 * placeholder in a coordinate whose value is null. The picture size must be set before x or y is
 * edited, because both the spin bounds and the range check read it.
 */
#include "app/points/point_grid_delegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

#include "app/main/app_info.h"
#include "app/main/dialog_service.h"
#include "engine/text/number_format.h"

namespace tessaryx {

using Column = ControlPointModel::Column;

// Example: with a picture 640 wide, x = 639 passes and x = 640 gives the message naming 639 as the
// highest value.
QString pointValueRangeError(Column column, double value, QSize picture)
{
    // The bound is size - 1 because pixels count from 0. A picture of size 0 gives -1 as the
    // bound, so every value is refused.
    const auto inPicture = [value](int size) {
        return value < 0 || value > size - 1
                   ? QStringLiteral("Точки привязки не могут выходить за границы изображения. "
                                    "Значение должно быть в диапазоне от 0 до %1")
                         .arg(size - 1)
                   : QString();
    };
    // NaN fails every comparison, so it is tested apart.
    switch (column) {
    case Column::X: return inPicture(picture.width());
    case Column::Y: return inPicture(picture.height());
    case Column::Longitude:
        return std::isnan(value) || value < -180 || value > 180
                   ? QStringLiteral("Значение должно быть в диапазоне от -180 до 180")
                   : QString();
    case Column::Latitude:
        return std::isnan(value) || value < -90 || value > 90
                   ? QStringLiteral("Значение должно быть в диапазоне от -90 до 90")
                   : QString();
    // Number gets no editor from createEditor, so no typed value of it ever reaches this check.
    case Column::Number: break;
    }
    return QString();
}

namespace {

bool isCoordinate(Column c) { return c == Column::Longitude || c == Column::Latitude; }

// Spin buttons step within the picture, but any whole number can be typed, so
// that a value outside the range reaches the check and its message.
class RangeSpinBox : public QSpinBox {
public:
    // The spin box's own range is far wider than the picture, so out-of-range text is accepted and
    // left for pointValueRangeError to refuse; m_min and m_max bound only the arrows.
    RangeSpinBox(int minimum, int maximum, QWidget* parent) : QSpinBox(parent), m_min(minimum), m_max(maximum)
    {
        setRange(-999999999, 999999999);
    }
    void stepBy(int steps) override
    {
        // std::clamp needs its low bound at or below its high one. std::max keeps that true when a
        // picture of size 0 gives a maximum of -1, and every step then lands on m_min.
        setValue(std::clamp(value() + steps, m_min, std::max(m_min, m_max)));
        // Keeps the text selected after a step, so typing replaces the value.
        selectAll();
    }

protected:
    // The arrows follow the picture bounds, not the wide range: at 0 the down arrow is off,
    // although -5 could still be typed.
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() > m_min)
            e |= StepDownEnabled;
        if (value() < m_max)
            e |= StepUpEnabled;
        return e;
    }

private:
    int m_min, m_max;
};

}  // namespace

PointGridDelegate::PointGridDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* PointGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const Column column = ControlPointModel::columnOf(index);
    if (column == Column::X || column == Column::Y) {
        // For example, a picture 800 by 600 lets x step up to 799 and y up to 599.
        const int max = (column == Column::X ? m_pictureSize.width() : m_pictureSize.height()) - 1;
        auto* spin = new RangeSpinBox(0, max, parent);
        spin->setFrame(false);
        return spin;
    }
    if (isCoordinate(column)) {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        // Digits, one decimal separator and a leading sign. Russian keyboards
        // give a comma for it: "38,25" is 38.25 (shown as "38.25").
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]*[.,]?[0-9]*")), edit));
        return edit;
    }
    return nullptr;
}

void PointGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The edit role carries the value itself. A coordinate not given is a null variant, which
    // leaves the line edit empty instead of showing 0.
    const QVariant v = index.data(Qt::EditRole);
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(v.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(v.isNull() ? QString() : formatGeneral(v.toDouble()));
}

void PointGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (m_reporting)
        return;
    QVariant value;
    double number = 0;
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // Makes the spin box take the text typed so far, which value() does not yet reflect while
        // the text is still being edited.
        spin->interpretText();
        number = spin->value();
        value = spin->value();
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        QString text = edit->text().trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        if (text.isEmpty()) {
            // An emptied coordinate goes back to "not given".
            model->setData(index, QVariant(), Qt::EditRole);
            return;
        }
        // Text that parseDouble refuses becomes NaN, which the coordinate test rejects with its
        // message.
        if (!parseDouble(text, number))
            number = std::nan("");
        value = number;
    } else {
        return;
    }
    // number is what gets checked. value is what goes to the model: an int for x and y, a double
    // for a coordinate.
    const QString error = pointValueRangeError(ControlPointModel::columnOf(index), number, m_pictureSize);
    if (!error.isEmpty()) {
        // The old value stays; the message box takes the focus from the editor,
        // which would commit it a second time without the guard.
        m_reporting = true;
        Ui().showMessage(editor->window(), kAppTitle, error, QMessageBox::Critical);
        m_reporting = false;
        return;
    }
    // Leaving a cell with its value unchanged ends here, so no write reaches the model.
    if (index.data(Qt::EditRole) == value)
        return;
    model->setData(index, value, Qt::EditRole);
}

void PointGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the two coordinate columns can be "not given"; a null x or y is drawn by the base
    // delegate.
    if (isCoordinate(ControlPointModel::columnOf(index)) && index.data(Qt::EditRole).isNull()) {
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
    // Every other cell, coordinates with a value included, is drawn by the base delegate.
    QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace tessaryx
