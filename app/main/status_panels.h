#pragma once
// The main window's status bar: three text panels, 100 pixels (or as wide as
// its text), 100 pixels and the rest of the width.
#include <QStatusBar>

class QLabel;

namespace tessaryx {

class StatusPanels : public QStatusBar {
    Q_OBJECT
public:
    // Panel 0 shows how well the points fit (their root mean square error),
    // panel 1 the pointer's picture position, panel 2 the loading progress and
    // the add-point hint.
    static constexpr int kFitPanel = 0;
    static constexpr int kPointerPanel = 1;
    static constexpr int kHintPanel = 2;

    explicit StatusPanels(QWidget* parent = nullptr);

    // Panels out of range are ignored.
    void setText(int panel, const QString& text);
    QString text(int panel) const;

private:
    QLabel* m_panels[3] = {nullptr, nullptr, nullptr};
};

}  // namespace tessaryx
