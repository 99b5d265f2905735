#include "app/view/scale_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>

#include "app/main/dialog_service.h"
#include "app/view/zoom_rules.h"
#include "app/view/zoomable_view.h"

namespace tessaryx {

ScaleBox::ScaleBox(QComboBox* box, QWidget* window) : QObject(box), m_box(box), m_window(window)
{
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);   // completion would turn "1" into "10%"
    box->setToolTip(QStringLiteral("Масштаб"));
    box->setAccessibleName(QStringLiteral("Масштаб"));
    for (const char* item : kScaleItems)
        box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(-1);
    box->setEditText(QString());

    // Wide enough for "Изображение полностью" in the box and in its list: the
    // text, the editor's own margins and the cursor, then the box's frame and arrow.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    const QFontMetrics fm = box->fontMetrics();
    const int text = fm.horizontalAdvance(QString::fromUtf8(kScaleItems[kScaleItemFit])) + 8;
    const QSize needed =
        box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, fm.height()), box);
    box->setFixedWidth(std::max(130, needed.width()));
    QAbstractItemView* list = box->view();
    list->setTextElideMode(Qt::ElideNone);
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
    // The list's window is shown for a pick; see onItemActivated.
    list->parentWidget()->installEventFilter(this);
    // Queued: the line edit finishes with the key before the focus moves on.
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, &ScaleBox::done, Qt::QueuedConnection);
}

bool ScaleBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box->view()->parentWidget()) {
        if (event->type() == QEvent::Show) {
            m_listOpen = true;
            ++m_listShown;
        } else if (event->type() == QEvent::Hide) {
            if (m_doneWhenListCloses) {
                m_doneWhenListCloses = false;
                emit done();
            }
            // The pick may be reported after the list is gone: it stays a pick
            // until the event loop is back (unless the list is up again by then).
            QTimer::singleShot(0, this, [this, shown = m_listShown] {
                if (shown == m_listShown)
                    m_listOpen = false;
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScaleBox::showInBox()
{
    const QSignalBlocker block(m_box);
    m_box->setCurrentIndex(m_index);
    m_box->setEditText(m_text);
}

void ScaleBox::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_index = m_box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    showInBox();
    applyScale();
}

QString ScaleBox::text() const { return m_box->currentText(); }

void ScaleBox::selectItem(int index)
{
    if (index < -1 || index >= m_box->count())
        return;
    if (index == m_index) {
        showInBox();   // the drop-down may have left the editor out of step
        return;
    }
    m_index = index;
    if (index >= 0)
        m_text = m_box->itemText(index);
    showInBox();
    applyScale();
}

void ScaleBox::onItemActivated(int index)
{
    const bool picked = m_listOpen;
    m_listOpen = false;
    selectItem(index);
    // The closing list gives the focus back to the box; done comes after that.
    if (picked && m_box->view()->isVisible())
        m_doneWhenListCloses = true;
    else if (picked)
        emit done();
}

void ScaleBox::onTextEdited() { setText(m_box->lineEdit()->text()); }

void ScaleBox::applyScale()
{
    if (m_rewriting || !m_pictureLoaded)
        return;
    if (const auto itemZoom = scaleItemZoom(m_index)) {
        m_zoomFactor = *itemZoom;
    } else if (m_index == kScaleItemFit) {
        fit();
        return;
    } else {
        const QString typed = m_text;
        if (!typed.contains(QLatin1Char('%'))) {
            m_rewriting = true;
            const auto done = qScopeGuard([this] { m_rewriting = false; });
            setText(typed + QLatin1Char('%'));
        }
        if (!typed.isEmpty()) {
            double typedZoom = 0;
            if (parseZoomText(typed, typedZoom))
                m_zoomFactor = typedZoom;
            else
                Ui().showMessage(m_window, QStringLiteral("Указание масштаба"),
                                 QStringLiteral("Указано неверное значение"), QMessageBox::Critical);
        }
    }
    if (m_view)
        m_view->setZoom(m_zoomFactor);
}

void ScaleBox::zoomIn()
{
    m_zoomFactor = zoomInValue(m_zoomFactor);
    setText(formatZoomText(m_zoomFactor));
}

void ScaleBox::zoomOut()
{
    m_zoomFactor = zoomOutValue(m_zoomFactor);
    setText(formatZoomText(m_zoomFactor));
}

void ScaleBox::fitPicture() { selectItem(kScaleItemFit); }

void ScaleBox::zoomTo100() { selectItem(kScaleItem100); }

void ScaleBox::showZoomBeforeWheelStep()
{
    if (m_view)
        setText(formatZoomText(m_view->zoom()));
}

void ScaleBox::zoomAfterOpen() { fit(); }

void ScaleBox::fit()
{
    if (!m_view)
        return;
    m_view->setZoom(m_view->fittingZoom());
    m_zoomFactor = m_view->zoom();
    // The box tells the zoom itself, not the item that asked for it; the item
    // can then be chosen again after the window changed its size.
    m_text = formatFittedZoomText(m_zoomFactor);
    m_index = m_box->findText(m_text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    showInBox();
}

}  // namespace tessaryx
