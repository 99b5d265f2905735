#pragma once
// The main window: menus, toolbar, picture area, side panel with the control
// points, status bar, the scale box and the zoom commands. The picture, the
// points, the point files and the export live in their own frmMain_*.cpp files.
#include <QLockFile>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "zoomrules.h"

class QAction;
class QPainter;
class TImageView;
class TPointGrid;
class TPointTable;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolBar;

// The picture area: shows a centred prompt and reports a click on it.
class TPictureArea : public QWidget {
    Q_OBJECT
public:
    explicit TPictureArea(QWidget* parent = nullptr);
    QString Text() const { return FText; }
    void SetText(const QString& text);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FText;
};

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // startUp: also run the process-wide start-up steps (named mutex, GDAL,
    // Russian texts, "." decimal separator). The program entry passes true; tests leave it
    // false so that a window can be built without side effects.
    explicit TfMain(bool startUp = false, QWidget* parent = nullptr);
    ~TfMain() override;

    // ---- state ----
    bool imgisload = false;        // a picture is loaded and shown
    bool appendpoint = false;      // add mode: the next click on the picture places a point
    double ZoomFactor = 0;         // zoom last requested through the scale box or the zoom commands
    bool chengetext = false;       // the scale rule itself is rewriting the scale box
    int bmpX = 0, bmpY = 0;        // picture position of the marker last drawn or moved
    Qt::PenStyle objGripPenDefaultStyle = Qt::SolidLine;
    Qt::BrushStyle objGripBrushDefaultStyle = Qt::SolidPattern;
    bool fLButtonDown = false;
    bool fScrollWithLeftButton = false;
    int hFrame = -1;               // frame object in the image view, -1 while there is none
    QString filename;              // full path of the picture last opened successfully
    QString namelayer = QStringLiteral("Мой слой");

    // The image view as the zoom rules see it; null until the picture area sets it.
    IZoomView* FZoomView = nullptr;

    // ---- components ----
    QMenu* mFile = nullptr;
    QMenu* mView = nullptr;
    QMenu* mHelp = nullptr;
    QToolBar* tbMain = nullptr;      // "Главная"
    QComboBox* cbScale = nullptr;    // scale box on the toolbar
    QSplitter* spliter = nullptr;
    TPictureArea* pMain = nullptr;   // picture area; the image view goes into pMainLayout, cell (0, 0)
    QGridLayout* pMainLayout = nullptr;
    QWidget* pRight = nullptr;       // side panel
    QWidget* pLinking = nullptr;     // the 25-pixel strip with cblinking
    QCheckBox* cblinking = nullptr;  // "Привязка"
    QWidget* pGrid = nullptr;        // grid panel; the point grid goes into pGridLayout, cell (0, 0)
    QGridLayout* pGridLayout = nullptr;
    QLabel* lGridOff = nullptr;      // "Привязка отключена", behind the grid
    QPushButton* bAddPoint = nullptr;
    QPushButton* bDelPoint = nullptr;
    QPushButton* bLoadPoints = nullptr;
    QPushButton* bSavePoints = nullptr;
    QStatusBar* sbMain = nullptr;

    QAction* aOpenImg = nullptr;
    QAction* aLoadPoints = nullptr;
    QAction* aSavePoints = nullptr;
    QAction* aSavePoints2 = nullptr;
    QAction* aExport = nullptr;
    QAction* aExit = nullptr;
    QAction* aPlus = nullptr;
    QAction* aMinus = nullptr;
    QAction* aVeiwFull = nullptr;
    QAction* aView100 = nullptr;
    QAction* aHelp = nullptr;
    QAction* aAbout = nullptr;
    QAction* aAddPoint = nullptr;
    QAction* aDelPoint = nullptr;

    // ---- shell: frmMain.cpp ----
    // Recomputes the enabled state of every command; runs whenever the event loop goes idle.
    void updateActions();

    // Status bar panels 0, 1 and 2 (100 px, 100 px, the rest).
    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;

    // The picture area's prompt ("" once a picture is shown).
    void SetPictureAreaText(const QString& text);
    // Shows or hides the side panel together with the splitter handle.
    void ShowSidePanel(bool visible);

    // Scale box. Writing a text selects the item with exactly that text (or
    // none) and runs the scale rule once; writing the text already shown runs nothing.
    void SetScaleText(const QString& text);
    QString ScaleText() const;
    // Selects an item (-1: none); selecting the selected item runs nothing.
    void SelectScaleItem(int index);
    int ScaleItemIndex() const;
    // The scale rule: applies the selected item or the typed text to the view.
    void cbScaleChange();

    // Zoom commands.
    void aPlusExecute();
    void aMinusExecute();
    void aVeiwFullExecute();
    void aView100Execute();
    // The image view calls this before each wheel step, while it still has the old zoom.
    void imViewBeforeWheelZoom();
    // After a picture was opened: select "Изображение полностью" when no item is
    // selected, else fit the view directly and keep the box as it is.
    void ZoomAfterOpen();

    void aHelpExecute();
    void aAboutExecute();

    // ---- picture and frame — frmMain_picture.cpp (A2) ----
    TImageView* imView = nullptr;  // the image view in pMain, hidden until a picture is loaded
    // Called while the window is built: creates the view in pMain, sets FZoomView
    // and the view's hooks for the frame (OnMouseMove, OnSelectionChanged,
    // OnBeforeWheelZoom, OnPointerPosition). The points side chains its marker
    // rule in front of OnMouseMove.
    void CreatePictureArea();
    void OpenDialog();
    void OpenImg(const QString& fn);
    // The loader's progress: "Загрузка изображения (N%)" in status panel 3.
    void ImageLoadProgress(int percent);
    // The pointer (viewport position) lies in the band around the frame's outline.
    bool InFrameBand(QPoint screenPos) const;
    // The frame rules of a pointer move (after the marker rule declined).
    void imViewMouseMove(QPoint screenPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // Status panel 2: the pointer's picture position "x, y" (the position itself,
    // as a click in add mode would place it), or empty off the picture.
    void ShowPointerPosition(QPoint screenPos);
    void imViewSelectionChanged();

    // ---- control points — frmMain_points.cpp (A3) ----
    TPointTable* mdPoints = nullptr;   // the point table, the only store of the points
    TPointGrid* gPoints = nullptr;     // the point grid in pGrid
    // Called while the window is built, after CreatePictureArea: creates the
    // table and the grid, and chains the point rules onto the image view's hooks
    // (drawing, pointer, scroll, object moves), so the picture side needs no calls of its own.
    void CreatePointGrid();
    int PointCount() const;
    void aAddPointExecute();
    void aDelPointExecute();
    void cblinkingChange();
    // Sees every key press in the window before its controls; true when handled.
    bool FormKeyDown(QKeyEvent* event);
    // Appends a row with its marker; the click passes no coordinates, a point file passes both.
    void TableAppendPoint(int number, int x, int y, std::optional<double> lon = std::nullopt,
                          std::optional<double> lat = std::nullopt);
    void DrawPoint(int x, int y, int marker);
    void DrawPoints();
    // Makes the row of the marker current; its index, or -1.
    int FindPoint2(int marker);
    // True when a marker is under the pointer (viewport position of the image view).
    bool PointUnderCursor(QPoint screenPos) const;
    // The markers under the pointer, in object order.
    QList<int> MarkersUnderCursor(QPoint screenPos) const;
    void DisableAppendPoint();
    // The marker rule of a pointer move; true when it decided (the frame rules
    // must then leave the interaction and the cursor alone).
    bool PointsMouseMove(QPoint screenPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void PointsMouseDown(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void PointsMouseUp(QPoint screenPos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void PointsViewScrolled();
    void PointsObjectMoved(int handle);
    // Draws a marker; false for the frame, which the view draws itself.
    bool PointsDrawObject(QPainter& painter, int handle, const QRect& screenRect);
    // The table's reactions.
    void mdPointsAfterPost();
    // The end of the outermost suspension of the table: the one redraw the posts asked for.
    void mdPointsUpdatesResumed();
    bool FPointsRedrawPending = false;   // a post came while the table's updates were suspended
    void mdPointsAfterDelete();
    void mdPointsAfterClose();
    void mdPointsCurrentRowChanged();
    void mdPointsImgxChanged();
    void mdPointsImgyChanged();
    // The image view (null until the picture area exists).
    TImageView* PointView() const;
    QSize PictureSize() const;

    // ---- point files — frmMain_pointfiles.cpp (A3) ----
    void OpenPointsDialog();
    void aSavePointsExecute();
    void OpenPoints(const QString& fn);
    void LoadPointsTXT(const QString& fn);
    void LoadPointsCSV(const QString& fn);
    void LoadPointsXML(const QString& fn);
    // A loaded point outside the picture: asks whether to put it on the border.
    bool TestPoint(int& x, int& y);
    // Shows the save dialog and saves; false when the user cancelled. Throws
    // when the file cannot be written, so a picture opening that offered the
    // save stops instead of discarding the points.
    bool SavePointsDialog();
    // Format by extension; without one, by the save dialog's file type
    // (1 TXT, 2 XML, 3 CSV, else TXT), whose extension is appended.
    void SavePoints(const QString& fn);
    void SavePointsTXT(const QString& fn);
    void SavePointsCSV(const QString& fn);
    void SavePointsXML(const QString& fn);
    int sdPointsFilterIndex = 1;       // the save dialog's file type last chosen, 1-based

    // ---- export — frmMain_export.cpp (A4) ----
    void aExportExecute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMenu* createPopupMenu() override { return nullptr; }   // the toolbar cannot be hidden

private:
    void FormCreate(bool startUp);
    void CreateActions();
    void CreateMenusAndToolbar();
    void CreateLayout();
    void ScaleTextEdited();
    void ScaleItemActivated(int index);
    void ApplyScaleToWidget();

    QTimer FIdleTimer;
    // The key press last previewed and the widget it went to: Qt hands an
    // ignored key press on to the parents, and the window previews it only once.
    const QEvent* FPreviewedKey = nullptr;
    QPointer<QWidget> FPreviewedKeyTarget;
    QLabel* FStatusPanels[3] = {nullptr, nullptr, nullptr};
    QString FScaleText;                 // the text the scale box shows, as last committed
    int FScaleIndex = -1;               // the selected item, -1 for none
    bool FSidePanelSized = false;       // the side panel got its first width
    std::unique_ptr<QLockFile> FMutex;  // held for the whole run, never examined
};
