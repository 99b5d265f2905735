#pragma once
// Loading and saving point files from the main window: the dialogs, the
// question for a point outside the picture and the format by extension or by
// the save dialog's file type.
#include <QObject>
#include <QString>

#include <vector>

#include "engine/points/control_point.h"

class QWidget;

namespace tessaryx {

class Picture;
class PointEditor;

class PointFileCommands : public QObject {
    Q_OBJECT
public:
    // The loaded points must lie on the picture.
    PointFileCommands(PointEditor* points, const Picture* picture, QWidget* window);

    void openDialog();
    // Replaces the points by the file's, switching "Привязка" on with the first record.
    void load(const QString& fileName);
    // Shows the save dialog and saves; false when the user cancelled. Throws
    // when the file cannot be written, so that a picture opening that offered
    // the save stops instead of discarding the points.
    bool saveDialog();
    // Format by extension; without the extension of a point file, by the save
    // dialog's file type last chosen, whose extension is appended.
    void save(const QString& fileName);

    // The points differ from those last loaded from a file or saved to one
    // (none, for a picture just opened): only then is there something to lose.
    bool hasUnsavedPoints() const;
    // The points on show are as good as saved: a picture was just opened.
    void forgetSavedPoints();

private:
    // Where the point file dialogs start.
    QString startFolder() const;
    // The name a save writes: fileName itself, or with the chosen type's extension appended.
    QString fileNameToSave(const QString& fileName) const;
    // A loaded point outside the picture: asks whether to put it on the border.
    bool acceptPoint(int& x, int& y);

    PointEditor* m_points;
    const Picture* m_picture;
    QWidget* m_window;
    std::vector<ControlPoint> m_savedPoints;   // as in the file last loaded or saved
    int m_saveFilterIndex = 1;   // the save dialog's file type last chosen: 1 TXT, 2 XML, 3 CSV
};

}  // namespace tessaryx
