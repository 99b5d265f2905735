#pragma once
// The export settings dialog. It edits the export job: the file the exporter
// reads, the control points, the zoom levels the picture's detail allows (from
// a plan off the window's thread) and the user's choices, kept in the
// settings; "Готово" starts the run in its progress dialog. The dialog opens
// with open() and runs no event loop of its own: it steps aside while its run
// goes (the main window is usable meanwhile), comes back when the run failed,
// was cancelled or was not to replace files, and finishes (QDialog::finished)
// once the export is over.
#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/points/control_point.h"
#include "engine/export/export_job.h"
#include "engine/points/points_crs.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QHBoxLayout;
class QVBoxLayout;
class QStackedWidget;

namespace tessaryx {

class CancelToken;
class ExportProgressDialog;

// What the dialog's plan of the picture and its points came to.
struct ExportDialogPlan {
    int sourceZoom = -1;   // the level of the picture's detail; -1 without points
    QString error;         // the plan failed: the message for the user
};

// What the dialog and its run take from the main window. The main window is
// blocked while the dialog is up and keeps the points and the picture as they
// are while the run goes, so a snapshot stays true for the dialog's whole life.
struct ExportSource {
    QString fileName;                 // the picture file opened in the main window, which the run reads
    QRect frame;                      // the export frame: left, top, width, height in picture pixels
    QSize imageSize;                  // width and height of the shown picture
    bool linking = false;             // "Привязка" is checked
    std::vector<ControlPoint> points;
    QString* layerName = nullptr;     // the layer title the main window keeps for the program's run
};

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(const ExportSource& source, QWidget* parent = nullptr);
    ~ExportDialog() override;

    const ExportSource& source() const { return m_source; }
    // The export the controls describe: the picture, its points and frame
    // with the user's choices; the page only while its box is ticked and
    // its name is not empty.
    ExportJob job() const;
    // The page template; beside the program unless a caller points elsewhere.
    void setTemplatePath(const QString& path) { m_templatePath = path; }
    // The progress dialog with the exporter; null once a run ended without a cancellation.
    ExportProgressDialog* progressDialog() const { return m_progress; }
    // A run started from the dialog goes on, or its progress dialog is still up.
    bool isExporting() const;
    // The fill colour of JPEG tiles.
    Rgb fillColor() const { return m_fillColor; }

    // The settings of the last run, in the user's settings.
    void loadSettings();
    void saveSettings();

    // The points' system chosen; nothing while the EPSG code typed is no number.
    std::optional<PointsCrs> chosenPointsCrs() const;

    // The picture and its points are being planned off the window's thread:
    // the levels they allow are not known yet, and "Готово" waits.
    bool isPlanning() const { return m_planning; }

signals:
    // The plan is back and the level list shows it (or its error was shown
    // and the dialog closes).
    void planned();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    // Starts the plan off the window's thread; the dialog stays usable meanwhile.
    void prepare();
    // Plans the job as the dialog has it so far (prepare, a grid chosen).
    void startPlan();
    void onPlanned();
    void showFormatPanel();
    void setFillColor(Rgb color);
    // The levels from topLevel down to 0.
    void fillMaxZoomBox(int topLevel);
    // The level chosen; -1 while none is.
    int maxZoom() const;
    void updateZoomCounts();
    void updatePageControls();
    void updateApiKeyNote();
    void chooseColor();
    void chooseFolder();
    void updateGoButton();
    // The key as the page gets it, without blanks around it.
    QString apiKey() const;
    // The tile grid chosen, and a new plan for it (the level and the latitude
    // limit follow the grid).
    TileGridKind chosenGrid() const;
    void onGridChosen();
    // The user's own background address as the page gets it, and its note.
    QString backgroundUrl() const;
    void updateBackgroundUrlNote();
    void updatePointsCrsControls();
    // Shows why the chosen system cannot be used and returns false.
    bool checkPointsCrs();
    // Starts the run and steps aside; returns at once.
    void go();
    // The progress dialog has closed: done, cancelled or failed.
    void onRunClosed();
    // The tile encoding, size and destination controls.
    void createTileOutputControls(QHBoxLayout* folderLabelRow, QVBoxLayout* layout);
    void updateTileOutputControls();
    // The levels offered for the tile size chosen (a 512 tile's level is one below a 256 tile's of the same detail).
    void updateLevelsForTileSize();
    int tileSize() const;
    TileOutput tileOutput() const;

    ExportSource m_source;
    // The picture, its points, their transformation and the frame; job() adds the controls' choices.
    ExportJob m_job;
    QString m_templatePath;
    ExportProgressDialog* m_progress = nullptr;
    Rgb m_fillColor = kDefaultFillColor;
    Rgb m_lastDialogColor = kDefaultFillColor;   // the colour dialog starts from the last confirmed colour
    bool m_shown = false;
    bool m_planning = false;
    // The plan runs on a thread of its own; it stops for this token when the
    // dialog goes first. The pool is destroyed last and waits for it.
    QThreadPool m_planPool;
    std::shared_ptr<CancelToken> m_planCancel;
    QFutureWatcher<ExportDialogPlan> m_planWatcher;

    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_folderButton = nullptr;
    QLineEdit* m_maskEdit = nullptr;
    QCheckBox* m_pageBox = nullptr;
    QLineEdit* m_pageFileEdit = nullptr;
    QComboBox* m_maxZoomBox = nullptr;
    QComboBox* m_zoomCountBox = nullptr;
    QRadioButton* m_jpegButton = nullptr;
    QRadioButton* m_pngButton = nullptr;
    QGroupBox* m_fillGroup = nullptr;
    QWidget* m_transparencyPanel = nullptr;
    QSlider* m_transparencySlider = nullptr;
    QWidget* m_colorPanel = nullptr;
    QPushButton* m_colorButton = nullptr;
    QLineEdit* m_apiKeyEdit = nullptr;
    QLabel* m_apiKeyNote = nullptr;
    QLineEdit* m_layerTitleEdit = nullptr;
    QComboBox* m_backgroundBox = nullptr;
    QCheckBox* m_typeControlBox = nullptr;
    QCheckBox* m_miniMapBox = nullptr;
    QCheckBox* m_toolBarBox = nullptr;
    QCheckBox* m_scrollZoomBox = nullptr;
    QCheckBox* m_scaleLineBox = nullptr;
    QCheckBox* m_smoothBox = nullptr;
    QCheckBox* m_skipEmptyBox = nullptr;
    QComboBox* m_gridBox = nullptr;
    QLineEdit* m_backgroundUrlEdit = nullptr;
    QLabel* m_backgroundUrlNote = nullptr;
    // The grid of the last plan that went through; a grid chosen since whose
    // plan fails (points beyond its latitude limit) is taken back to it.
    std::optional<TileGridKind> m_plannedGrid;
    QComboBox* m_pointsCrsBox = nullptr;
    QLineEdit* m_epsgCodeEdit = nullptr;
    QLabel* m_pointsCrsNote = nullptr;
    QStackedWidget* m_fillStack = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // The tile encoding, size and destination.
    int m_sourceZoom = -1;  // the plan's level of the picture's detail in 256 tiles; -1 without points
    QRadioButton* m_webpButton = nullptr;
    QSpinBox* m_qualitySpin = nullptr;
    QCheckBox* m_losslessBox = nullptr;
    QComboBox* m_tileSizeBox = nullptr;
    QComboBox* m_outputBox = nullptr;
    QHBoxLayout* m_tileOutputRow = nullptr;  // the folder's caption
};

}  // namespace tessaryx
