/*
 * Builds a 20-pixel status bar of three sunken label panels, each kept in an array by its index.
 * Callers reach them only through setText and text, which check the index.
 */
#include "app/main/status_panels.h"

#include <QLabel>

namespace tessaryx {

StatusPanels::StatusPanels(QWidget* parent) : QStatusBar(parent)
{
    setFixedHeight(20);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        // The fit panel may grow past 100 pixels with its text, the pointer panel stays at exactly
        // 100, and the hint panel gets stretch 1 and takes the rest.
        if (i == kFitPanel) {
            label->setMinimumWidth(100);
            label->setToolTip(QStringLiteral("Среднеквадратическая ошибка точек привязки"));
            addWidget(label);
        } else if (i == kPointerPanel) {
            label->setFixedWidth(100);
            addWidget(label);
        } else {
            addWidget(label, 1);
        }
        m_panels[i] = label;
    }
}

void StatusPanels::setText(int panel, const QString& text)
{
    // Indexes outside 0..2 are ignored here, and text() returns a null string for them.
    if (panel >= 0 && panel < 3)
        m_panels[panel]->setText(text);
}

QString StatusPanels::text(int panel) const { return panel >= 0 && panel < 3 ? m_panels[panel]->text() : QString(); }

}  // namespace tessaryx
