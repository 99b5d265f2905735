#pragma once
// The side panel of the main window: the check box "Привязка", the point
// grid (or "Привязка отключена" while the box is off) and the buttons of the
// point commands.
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;

namespace tessaryx {

class ControlPointModel;
class PointGrid;

class PointsPanel : public QWidget {
    Q_OBJECT
public:
    struct Commands {
        QAction* add;
        QAction* remove;
        QAction* load;
        QAction* save;
    };

    PointsPanel(ControlPointModel* model, const Commands& commands, QWidget* parent = nullptr);

    QCheckBox* linkingBox() const { return m_linkingBox; }
    PointGrid* grid() const { return m_grid; }
    // The transformation through the points, in the order of kTransformations.
    QComboBox* transformationBox() const { return m_transformationBox; }
    // Wide enough for the grid, also while it is hidden.
    QSize sizeHint() const override;

private:
    QCheckBox* m_linkingBox;
    QComboBox* m_transformationBox;
    PointGrid* m_grid;
    QLabel* m_linkingOffLabel;
};

}  // namespace tessaryx
