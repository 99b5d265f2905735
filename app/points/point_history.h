#pragma once
// Undo and redo of the user's edits of the control points and the export
// frame: adding a point by a click, dragging a marker, a value typed into the
// grid, deleting a point, loading a point file and moving or resizing the
// frame, each one step.
#include <QObject>
#include <QRect>

#include <vector>

#include "engine/points/control_point.h"

class QUndoStack;

namespace tessaryx {

class Picture;
class PointEditor;

class PointHistory : public QObject {
    Q_OBJECT
public:
    explicit PointHistory(PointEditor* editor);

    // Appends a point, as one step.
    void addPoint(const ControlPoint& point);
    // Deletes a point and numbers the rest anew, as one step.
    void deletePoint(int row);
    // Records a change already made to one point (a drag, a value typed in the grid).
    void recordChange(int row, const ControlPoint& before);
    // Records that every point was replaced (a point file loaded); before and
    // currentBefore are the points and the current row as they were.
    void recordReplacement(const std::vector<ControlPoint>& before, int currentBefore);

    // Records a move or resize of the frame already made; before holds its
    // corners as they were.
    void recordFrameChange(Picture* picture, const QRect& before);

    bool canUndo() const;
    bool canRedo() const;
    // What the next undo or redo would do ("Добавление точки"); empty when nothing.
    QString undoText() const;
    QString redoText() const;
    void undo();
    void redo();
    // Forgets every step (another picture was opened).
    void clear();

signals:
    // canUndo, canRedo or their texts may have changed.
    void changed();

private:
    PointEditor* m_editor;
    QUndoStack* m_stack;
};

}  // namespace tessaryx
