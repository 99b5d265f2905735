#pragma once
// The main window's export command: checks the control points, then opens
// the export dialog over the picture.
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "engine/points/control_point.h"

class QWidget;

namespace tessaryx {

class ExportDialog;
class Picture;
class PointEditor;

struct PointResiduals;

// The first point without its longitude or latitude; -1 when every point has both.
int firstPointWithoutCoordinates(const std::vector<ControlPoint>& points);

// The question before an export whose points include some whose left-out
// error stands out (outlyingPoints), naming them by number, or whose
// transformation has no point to spare; empty when neither is so.
QString outlierQuestion(const std::vector<ControlPoint>& points, const PointResiduals& residuals);

// The main window's export command. With "Привязка" on, at least 4 points
// with both coordinates are needed; the first point that lacks one becomes
// current, so the grid shows which. Points whose error stands out are named
// in a question: the user goes back to the worst of them or exports all the
// same. Then the settings dialog opens with open(): the command returns at
// once and goes on from the dialog's signals; finished() says when the
// export is over.
class ExportCommand : public QObject {
    Q_OBJECT
public:
    // layerName is the map layer's title, which the dialog shows and keeps;
    // the picture, the points and the title outlive the command.
    ExportCommand(QWidget* window, const Picture& picture, PointEditor& points, QString& layerName);
    ~ExportCommand() override;

    // Checks the points and opens the settings dialog; returns at once. False
    // when there is nothing to export or the checks stopped it: then no
    // dialog opened and finished() does not come.
    bool start();
    // The settings dialog is up, or steps aside while its run goes on.
    bool isActive() const { return !m_dialog.isNull(); }
    ExportDialog* dialog() const;

signals:
    // The settings dialog has closed for good, after a finished run or
    // without one: the export is over.
    void finished();

private:
    bool checkPoints();
    void onDialogFinished();

    QWidget* m_window;
    const Picture& m_picture;
    PointEditor& m_points;
    QString& m_layerName;
    QPointer<ExportDialog> m_dialog;   // also a child of the window, which may go first
};

}  // namespace tessaryx
