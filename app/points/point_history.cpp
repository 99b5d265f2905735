/*
 * Wraps each edit of the points or the frame in a QUndoCommand and pushes it onto one QUndoStack
 * owned by PointHistory. Adding and deleting are pushed before they happen, and the stack's redo
 * on push carries them out. Changes, replacements and frame edits are recorded after they were
 * made, so those commands use m_made to skip their first redo. Point commands reach the points
 * through the PointEditor's model and make the row they touch current with showPoint. The stack's
 * index and clean changes are forwarded as changed().
 */
#include "app/points/point_history.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <utility>

#include "app/points/control_point_model.h"
#include "app/points/point_editor.h"
#include "app/view/picture.h"

namespace tessaryx {

namespace {

// Every step leaves the point it touched current and in view, so the user
// sees what was undone or done again.

class AddPoint : public QUndoCommand {
public:
    // -1 means no point was current before the add; undo then leaves the current row alone.
    AddPoint(PointEditor* editor, const ControlPoint& point)
        : QUndoCommand(QStringLiteral("Добавление точки")), m_editor(editor), m_point(point),
          m_currentBefore(editor->currentRow())
    {
    }
    void redo() override
    {
        m_editor->appendPoint(m_point);
        m_editor->showPoint(m_editor->count() - 1);
    }
    void undo() override
    {
        // Takes the last row, where redo appended the point. Later steps are undone before this
        // one, so the added point is still last.
        m_editor->model().take(m_editor->count() - 1);
        if (m_currentBefore >= 0)
            m_editor->showPoint(std::min(m_currentBefore, m_editor->count() - 1));
    }

private:
    PointEditor* m_editor;
    ControlPoint m_point;
    int m_currentBefore;
};

class DeletePoint : public QUndoCommand {
public:
    // All numbers are noted before the removal, since the deletion numbers the remaining points
    // anew.
    DeletePoint(PointEditor* editor, int row)
        : QUndoCommand(QStringLiteral("Удаление точки")), m_editor(editor), m_row(row),
          m_point(editor->model().point(row))
    {
        for (const ControlPoint& p : editor->model().points())
            m_numbers.push_back(p.number);
    }
    void redo() override
    {
        ControlPointModel& model = m_editor->model();
        {
            // The inner braces close the batch before showPoint runs, so the row is shown only
            // after the model's update is finished.
            ControlPointModel::UpdateBatch batch(model);
            model.remove(m_row);
        }
        // The following point (or the new last one) becomes current.
        if (model.count() > 0)
            m_editor->showPoint(std::min(m_row, model.count() - 1));
    }
    void undo() override
    {
        ControlPointModel& model = m_editor->model();
        {
            // The numbers come back as they were, gaps included.
            ControlPointModel::UpdateBatch batch(model);
            model.insert(m_row, m_point);
            // Every row's number is set back from the snapshot. The bound on both sizes keeps the
            // loop within whichever is shorter.
            for (int i = 0; i < model.count() && size_t(i) < m_numbers.size(); ++i) {
                ControlPoint p = model.point(i);
                p.number = m_numbers[size_t(i)];
                model.setPoint(i, p);
            }
        }
        m_editor->showPoint(m_row);
    }

private:
    PointEditor* m_editor;
    int m_row;
    ControlPoint m_point;
    std::vector<int> m_numbers;
};

class ChangePoint : public QUndoCommand {
public:
    // If x or y differs, the step is named a move, otherwise a change of coordinates. m_after is
    // read from the model here, so the command must be built after the change is made.
    ChangePoint(PointEditor* editor, int row, const ControlPoint& before)
        : QUndoCommand(before.x != editor->model().point(row).x || before.y != editor->model().point(row).y
                           ? QStringLiteral("Перемещение точки")
                           : QStringLiteral("Изменение координат точки")),
          m_editor(editor), m_row(row), m_before(before), m_after(editor->model().point(row))
    {
    }
    void redo() override
    {
        // Pushed once the change is made: the user goes on from where they are.
        if (std::exchange(m_made, false))
            return;
        apply(m_after);
    }
    void undo() override { apply(m_before); }

private:
    void apply(const ControlPoint& point)
    {
        m_editor->model().setPoint(m_row, point);
        m_editor->showPoint(m_row);
    }

    PointEditor* m_editor;
    int m_row;
    ControlPoint m_before, m_after;
    bool m_made = true;
};

class ReplacePoints : public QUndoCommand {
public:
    // m_after and m_currentAfter come from the model as it is now, so the command must be built
    // after the replacement.
    ReplacePoints(PointEditor* editor, const std::vector<ControlPoint>& before, int currentBefore)
        : QUndoCommand(QStringLiteral("Загрузка точек")), m_editor(editor), m_before(before),
          m_after(editor->model().points()), m_currentBefore(currentBefore), m_currentAfter(editor->currentRow())
    {
    }
    void redo() override
    {
        if (std::exchange(m_made, false))
            return;
        apply(m_after, m_currentAfter);
    }
    void undo() override { apply(m_before, m_currentBefore); }

private:
    void apply(const std::vector<ControlPoint>& points, int current)
    {
        m_editor->model().setPoints(points);
        // A current row of -1, or one beyond the restored list, leaves the current row as it is;
        // undoing a load back to an empty list shows nothing.
        if (current >= 0 && current < m_editor->count())
            m_editor->showPoint(current);
    }

    PointEditor* m_editor;
    std::vector<ControlPoint> m_before, m_after;
    int m_currentBefore, m_currentAfter;
    bool m_made = true;
};

class ChangeFrame : public QUndoCommand {
public:
    // A different size names the step a resize; the same size with other corners names it a move.
    ChangeFrame(Picture* picture, const QRect& before)
        : QUndoCommand(before.size() != picture->frame().size() ? QStringLiteral("Изменение размера рамки")
                                                                 : QStringLiteral("Перемещение рамки")),
          m_picture(picture), m_before(before), m_after(picture->frame())
    {
    }
    void redo() override
    {
        if (std::exchange(m_made, false))
            return;
        m_picture->setFrameCorners(m_after);
    }
    void undo() override { m_picture->setFrameCorners(m_before); }

private:
    Picture* m_picture;
    QRect m_before, m_after;
    bool m_made = true;
};

}  // namespace

// The history is a child of the editor and the stack a child of the history, so both go when the
// editor is destroyed.
PointHistory::PointHistory(PointEditor* editor) : QObject(editor), m_editor(editor), m_stack(new QUndoStack(this))
{
    // indexChanged fires on every push, undo and redo, so the undo and redo texts can be refreshed
    // each time.
    connect(m_stack, &QUndoStack::indexChanged, this, &PointHistory::changed);
    connect(m_stack, &QUndoStack::cleanChanged, this, &PointHistory::changed);
}

void PointHistory::addPoint(const ControlPoint& point) { m_stack->push(new AddPoint(m_editor, point)); }

void PointHistory::deletePoint(int row)
{
    // A row out of range pushes nothing, so it makes no step.
    if (row >= 0 && row < m_editor->count())
        m_stack->push(new DeletePoint(m_editor, row));
}

void PointHistory::recordChange(int row, const ControlPoint& before)
{
    // An edit that leaves the point equal to before, such as retyping the same value, adds no
    // step.
    if (row >= 0 && row < m_editor->count() && m_editor->model().point(row) != before)
        m_stack->push(new ChangePoint(m_editor, row, before));
}

void PointHistory::recordReplacement(const std::vector<ControlPoint>& before, int currentBefore)
{
    // Loading points equal to the current ones adds no step.
    if (m_editor->model().points() != before)
        m_stack->push(new ReplacePoints(m_editor, before, currentBefore));
}

void PointHistory::recordFrameChange(Picture* picture, const QRect& before)
{
    if (picture && picture->frame() != before)
        m_stack->push(new ChangeFrame(picture, before));
}

bool PointHistory::canUndo() const { return m_stack->canUndo(); }

bool PointHistory::canRedo() const { return m_stack->canRedo(); }

QString PointHistory::undoText() const { return m_stack->undoText(); }

QString PointHistory::redoText() const { return m_stack->redoText(); }

void PointHistory::undo() { m_stack->undo(); }

void PointHistory::redo() { m_stack->redo(); }

void PointHistory::clear()
{
    m_stack->clear();
    // Emitted here directly after the clear, whatever signals the stack itself sends.
    emit changed();
}

}  // namespace tessaryx
