#pragma once
// The main window: menus, toolbar with the scale box, the picture in the
// centre, the control points in the side panel, the status bar. It builds
// the parts, routes the commands to them and keeps the commands' enabled
// state up to date.
#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QKeyEvent;
class QLockFile;
class QSplitter;

namespace tessaryx {

class ControlPointModel;
class ExportCommand;
class ImageView;
class MapPane;
class ReferenceMap;
class Picture;
class PictureArea;
struct PictureBitmap;
class PictureLoader;
class PointEditor;
class PointFileCommands;
class PointsPanel;
class ScaleBox;
class StatusPanels;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Command {
        OpenPicture,
        LoadPoints,
        SavePoints,            // in the File menu
        SavePointsFromPanel,   // the side panel's "Сохранить точки..."
        Export,
        Exit,
        ZoomIn,
        ZoomOut,
        FitPicture,
        Zoom100,
        Help,
        About,
        AddPoint,
        DeletePoint,
        Undo,
        Redo,
        ReferenceMap,          // "Вид" > "Карта для привязки": the pane beside the picture
    };
    static constexpr int kCommandCount = int(Command::ReferenceMap) + 1;

    // startUp: also run the process-wide start-up steps (named lock, GDAL,
    // Russian texts, "." decimal separator). The program entry passes true;
    // tests leave it false so that a window can be built without side effects.
    explicit MainWindow(bool startUp = false, QWidget* parent = nullptr);
    ~MainWindow() override;

    QAction* action(Command command) const { return m_actions[size_t(command)]; }
    Picture& picture() const { return *m_picture; }
    PointEditor& points() const { return *m_points; }
    PointFileCommands& pointFiles() const { return *m_pointFiles; }
    ScaleBox& scaleBox() const { return *m_scaleBox; }
    // The reference map beside the picture; null until it is first shown.
    ReferenceMap* referenceMap() const { return m_referenceMap; }
    // Shows or hides it (as the "Вид" menu does), remembered for the next start.
    void showReferenceMap(bool shown);
    QString statusText(int panel) const;

    // Opens a picture: offers to save the points first; a picture that loads
    // replaces the picture and the points. The picture is read on a worker
    // thread; this returns once it is in, refused or cancelled.
    void openPicture(const QString& fileName);

    // Recomputes the enabled state of every command. Runs from the event loop
    // after anything it depends on changed.
    void updateActions();
    // The export command is under way: its dialogs are up or its run goes.
    bool isExporting() const { return m_exporting; }

    // The window's size, place and maximized state, as the user left them.
    // Restoring is false when none were stored or they no longer fit.
    bool restoreWindowPlace();
    void saveWindowPlace();

protected:
    QMenu* createPopupMenu() override { return nullptr; }   // the toolbar cannot be hidden
    // The window's command keys go to their commands whatever control has the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // During an export run closing asks like the progress dialog's cancel
    // button; the window closes once a confirmed cancel has undone the run.
    // A picture being read is dropped.
    void closeEvent(QCloseEvent* event) override;
    // A picture or a point file dropped anywhere on the window opens as its
    // command opens it; both together, the picture first.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createMenusAndToolBar();
    void createLayout();
    void connectParts();
    void scheduleActionUpdate();
    // Whether a key pressed in a control of the window belongs to one of its commands.
    bool isCommandKey(const QWidget* focus, const QKeyEvent& key) const;
    // Keys that are typing in the control with the focus, though a command has them too.
    bool keyStaysWithControl(const QWidget* focus, const QKeyEvent& key) const;

    void openPictureDialog();
    // Whether a drop of these files would be taken now.
    bool takesDrop(const QMimeData* mime) const;
    // Reads the picture on the loader's thread and waits for it; nothing when
    // the reading was cancelled.
    std::optional<PictureBitmap> loadPicture(const QString& fileName);
    void showLoadProgress(int percent);
    void showNoPicture();
    void showSidePanel(bool visible);
    void showFitError();
    void onViewMouseMoved(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void exportMap();
    // The export command is over: the window is the user's again.
    void onExportFinished();
    void showHelp();
    void showAbout();

    std::unique_ptr<QLockFile> m_instanceLock;   // held for the whole run, never examined
    std::array<QAction*, kCommandCount> m_actions{};
    QSplitter* m_splitter = nullptr;
    QSplitter* m_pictureSplitter = nullptr;              // the picture, and the reference map beside it
    PictureArea* m_pictureArea = nullptr;
    ImageView* m_view = nullptr;
    PointsPanel* m_sidePanel = nullptr;
    StatusPanels* m_status = nullptr;
    ControlPointModel* m_pointModel = nullptr;
    Picture* m_picture = nullptr;
    PictureLoader* m_loader = nullptr;
    PointEditor* m_points = nullptr;
    PointFileCommands* m_pointFiles = nullptr;
    ExportCommand* m_export = nullptr;                   // made at the first export
    ScaleBox* m_scaleBox = nullptr;
    MapPane* m_mapPane = nullptr;                        // made when first shown: no network before
    ReferenceMap* m_referenceMap = nullptr;
    QString m_layerName = QStringLiteral("Мой слой");   // the map layer's title, kept for the program's run
    bool m_sidePanelSized = false;                       // the side panel got its first width
    bool m_actionUpdateQueued = false;
    bool m_closeAfterExport = false;                     // a close request cancelled the export run
    bool m_exporting = false;                            // the export command is under way
};

}  // namespace tessaryx
