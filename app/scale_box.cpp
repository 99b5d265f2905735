/*
 * Keeps the scale combo box and the view's zoom in step. m_index and m_text hold the chosen item
 * or the typed text; showInBox writes them into the box with its signals blocked, and applyScale
 * turns them into m_zoomFactor and passes it to the view. Typed text without a percent sign is
 * rewritten with one through a nested setText, and m_rewriting stops that nested call from
 * applying the scale a second time. No zoom is applied before a picture is loaded.
 */
#include "scale_box.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>

#include "dialog_service.h"
#include "zoom_rules.h"
#include "zoomable_view.h"

namespace tessaryx {

ScaleBox::ScaleBox(QComboBox* box, QWidget* window) : QObject(box), m_box(box), m_window(window)
{
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);   // completion would turn "1" into "10%"
    box->setFixedWidth(130);
    box->setToolTip(QStringLiteral("Масштаб"));
    box->setAccessibleName(QStringLiteral("Масштаб"));
    for (const char* item : kScaleItems)
        box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

void ScaleBox::showInBox()
{
    // With signals blocked, writing the index and text does not call back into this class's
    // handlers.
    const QSignalBlocker block(m_box);
    m_box->setCurrentIndex(m_index);
    m_box->setEditText(m_text);
    // "Изображение полностью" is wider than the box: show its beginning.
    if (m_index >= 0)
        m_box->lineEdit()->home(false);
}

void ScaleBox::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Text matching an item exactly selects that item; anything else gives index -1, marking typed
    // text.
    m_index = m_box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    showInBox();
    applyScale();
}

QString ScaleBox::text() const { return m_box->currentText(); }

void ScaleBox::selectItem(int index)
{
    // -1 is accepted as "no item"; indexes beyond the items are ignored.
    if (index < -1 || index >= m_box->count())
        return;
    if (index == m_index) {
        showInBox();   // the drop-down may have left the editor out of step
        return;
    }
    m_index = index;
    // For -1 the previous m_text is kept.
    if (index >= 0)
        m_text = m_box->itemText(index);
    showInBox();
    applyScale();
}

void ScaleBox::onTextEdited() { setText(m_box->lineEdit()->text()); }

void ScaleBox::applyScale()
{
    if (m_rewriting || !m_pictureLoaded)
        return;
    // Items with a fixed zoom come first; the fit item depends on the view's size; anything else
    // is treated as typed text.
    if (const auto itemZoom = scaleItemZoom(m_index)) {
        m_zoomFactor = *itemZoom;
    } else if (m_index == kScaleItemFit) {
        if (m_view)
            m_zoomFactor = m_view->fittingZoom();
    } else {
        const QString typed = m_text;
        // Example: typed "150" is shown as "150%" through the nested setText, whose applyScale
        // returns early, and the outer call then parses the original "150".
        if (!typed.contains(QLatin1Char('%'))) {
            m_rewriting = true;
            const auto done = qScopeGuard([this] { m_rewriting = false; });
            setText(typed + QLatin1Char('%'));
        }
        // Empty text keeps the previous zoom factor without a message.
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
    // setText shows the new factor and applies it, but only when the formatted text differs from
    // the one shown.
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

void ScaleBox::zoomAfterOpen()
{
    // With typed text the fit item is selected; with an item chosen it stays, the view is still
    // fitted, and the factor is read back from the view, which may have clamped it.
    if (m_index < 0) {
        selectItem(kScaleItemFit);
    } else if (m_view) {
        m_view->setZoom(m_view->fittingZoom());
        m_zoomFactor = m_view->zoom();
    }
}

}  // namespace tessaryx
