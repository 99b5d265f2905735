#include "app/main/main_window.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QLockFile>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/main/about_dialog.h"
#include "app/map/map_pane.h"
#include "app/map/reference_map.h"
#include "app/main/app_info.h"
#include "app/main/command_line.h"
#include "app/points/control_point_model.h"
#include "app/main/dialog_service.h"
#include "app/export/export_command.h"
#include "app/export/export_progress_dialog.h"
#include "engine/export/export_error.h"
#include "engine/io/gdal_setup.h"
#include "app/view/image_view.h"
#include "engine/text/messages.h"
#include "app/view/picture.h"
#include "app/view/picture_area.h"
#include "app/view/picture_bitmap.h"
#include "app/view/picture_loader.h"
#include "app/points/point_editor.h"
#include "app/points/point_file_commands.h"
#include "app/points/point_fit.h"
#include "app/points/point_grid.h"
#include "app/points/point_history.h"
#include "app/points/points_panel.h"
#include "app/points/transformation_choice.h"
#include "app/main/russian_texts.h"
#include "app/view/scale_box.h"
#include "app/main/status_panels.h"

namespace tessaryx {

namespace {

const QString kPrompt = QStringLiteral("Загрузите изображение для начала работы.");
const QString kOpenCaption = QStringLiteral("Открытие изображения");

// Names of the window's own stored settings.
const char* const kWindowGeometry = "WindowGeometry";
const char* const kPictureFolder = "PictureFolder";

// The picture open dialog's filter: every picture format together, each one
// alone, and all files.
const QString kPictureFilter = QStringLiteral(
    "Все изображения (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp);;PNG (*.png);;GIF (*.gif);;"
    "JPEG (*.jpg *.jpeg);;BMP (*.bmp);;TIFF (*.tif *.tiff);;Все файлы (*)");

// Runs a command; an exception that escapes it gets the standard error display.
template <class F>
void runGuarded(QWidget* window, F&& f)
{
    try {
        f();
    } catch (...) {
        Ui().showError(window, errorMessage(std::current_exception()));
    }
}

QIcon icon(const char* name) { return QIcon(QStringLiteral(":/resources/icons/%1.svg").arg(QLatin1String(name))); }

// The name without its folder; "\\" separates folders too, as in paths typed on Windows.
QString nameWithoutFolder(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

}  // namespace

namespace {
const QString kReferenceMapShownKey = QStringLiteral("ReferenceMap/Shown");
}  // namespace

MainWindow::MainWindow(bool startUp, QWidget* parent) : QMainWindow(parent)
{
    if (startUp) {
        // Held for the whole run; whether another copy holds it does not matter.
        m_instanceLock = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("KalvonTessaryxMutex.lock")));
        m_instanceLock->setStaleLockTime(0);
        (void)m_instanceLock->tryLock(0);
        initGdal(gdalDataDirFor(programDir()));
        installRussianTexts();
        // The scale box, the grid and the point files all read and write "." decimals.
        QLocale::setDefault(QLocale::c());
    }

    setWindowTitle(kAppTitle);
    setWindowIcon(icon("tessaryx"));
    setMinimumSize(400, 300);
    resize(720, 531);

    createActions();
    createMenusAndToolBar();
    createLayout();
    connectParts();
    updateActions();
    // A file dropped onto the scale box opens like one dropped anywhere else.
    setAcceptDrops(true);
    m_scaleBox->comboBox()->lineEdit()->setAcceptDrops(false);
    // A line edit would take Ctrl+E as "end of line" and "*" as text; the
    // window looks at every key before its controls claim it.
    qApp->installEventFilter(this);

    if (startUp && QSettings().value(kReferenceMapShownKey, false).toBool())
        showReferenceMap(true);
    // Where the user left the window last time; centred on the screen the first time.
    if (startUp && !restoreWindowPlace()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

MainWindow::~MainWindow()
{
    // The scale box's editor loses the focus while the window's base class
    // tears its children down; its "editing finished" must not reach the
    // half-destroyed window then.
    if (auto* box = findChild<QComboBox*>(QStringLiteral("scaleBox")); box && box->lineEdit())
        box->lineEdit()->disconnect(this);
}

void MainWindow::createActions()
{
    const auto make = [this](Command command, const QString& text, const QString& hint, auto handler) {
        auto* a = new QAction(text, this);
        if (!hint.isEmpty())
            a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, handler] {
            // A value still being typed into the grid counts: the export,
            // saving, the question before another picture all see it.
            m_sidePanel->grid()->finishEditing();
            runGuarded(this, handler);
        });
        addAction(a);   // shortcuts work also for commands that are only on the side panel
        m_actions[size_t(command)] = a;
        return a;
    };
    QAction* a = make(Command::OpenPicture, QStringLiteral("Открыть изображение…"),
                      QStringLiteral("Открыть изображение"), [this] { openPictureDialog(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    a->setIcon(icon("open"));
    a->setIconText(QStringLiteral("Открыть изображение"));
    a = make(Command::LoadPoints, QStringLiteral("&Загрузить точки..."), QString(), [this] { m_pointFiles->openDialog(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    a = make(Command::SavePoints, QStringLiteral("Сохранить точки"), QStringLiteral("Сохранить точки привязки"),
             [this] { m_pointFiles->saveDialog(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    a->setIcon(icon("savepoints"));
    make(Command::SavePointsFromPanel, QStringLiteral("Сохранить точки..."), QString(),
         [this] { m_pointFiles->saveDialog(); });
    a = make(Command::Export, QStringLiteral("Экспорт карты"), QStringLiteral("Экспорт тайлов и HTML-кода карты"),
             [this] { exportMap(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    a->setIcon(icon("export"));
    a = make(Command::Exit, QStringLiteral("Вы&ход"), QStringLiteral("Выход"), [this] { close(); });
    a = make(Command::ZoomIn, QStringLiteral("Увеличить"), QString(), [this] { m_scaleBox->zoomIn(); });
    a->setIcon(icon("zoomin"));
    // Ctrl++ first, so that the menu shows it; "=" is "+" without Shift on most keyboards.
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                     QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus),
                     QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)});
    a = make(Command::ZoomOut, QStringLiteral("Уменьшить"), QString(), [this] { m_scaleBox->zoomOut(); });
    a->setIcon(icon("zoomout"));
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::Key_Minus),
                     QKeySequence(Qt::KeypadModifier | Qt::Key_Minus),
                     QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)});
    make(Command::FitPicture, QStringLiteral("Изображение полностью"), QString(), [this] { m_scaleBox->fitPicture(); });
    a = make(Command::Zoom100, QStringLiteral("Масштаб 100%"), QString(), [this] { m_scaleBox->zoomTo100(); });
    a->setShortcuts({QKeySequence(Qt::Key_Asterisk), QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)});
    a = make(Command::Help, QStringLiteral("Вызов справки"), QString(), [this] { showHelp(); });
    a->setShortcut(QKeySequence(Qt::Key_F1));
    make(Command::About, QStringLiteral("О программе"), QString(), [this] { showAbout(); });
    a = make(Command::AddPoint, QStringLiteral("&Добавить"), QString(), [this] { m_points->startAdding(); });
    a->setShortcut(QKeySequence(Qt::Key_Insert));
    a = make(Command::DeletePoint, QStringLiteral("&Удалить"), QString(), [this] { m_points->deleteCurrentPoint(); });
    a->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::CTRL | Qt::Key_Delete)});
    a = make(Command::Undo, QStringLiteral("Отменить"), QString(), [this] { m_points->history().undo(); });
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    a = make(Command::Redo, QStringLiteral("Повторить"), QString(), [this] { m_points->history().redo(); });
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    a = make(Command::ReferenceMap, QStringLiteral("Карта для привязки"), QString(),
             [this] { showReferenceMap(action(Command::ReferenceMap)->isChecked()); });
    a->setCheckable(true);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
}

void MainWindow::createMenusAndToolBar()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addAction(action(Command::OpenPicture));
    file->addAction(action(Command::LoadPoints));
    file->addAction(action(Command::SavePoints));
    file->addAction(action(Command::Export));
    file->addSeparator();
    file->addAction(action(Command::Exit));
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Правка"));
    edit->addAction(action(Command::Undo));
    edit->addAction(action(Command::Redo));
    edit->addSeparator();
    edit->addAction(action(Command::AddPoint));
    edit->addAction(action(Command::DeletePoint));
    QMenu* view = menuBar()->addMenu(QStringLiteral("&Вид"));
    view->addAction(action(Command::ZoomIn));
    view->addAction(action(Command::ZoomOut));
    view->addSeparator();
    view->addAction(action(Command::FitPicture));
    view->addAction(action(Command::Zoom100));
    view->addSeparator();
    view->addAction(action(Command::ReferenceMap));
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Справка"));
    help->addAction(action(Command::Help));
    help->addAction(action(Command::About));
    menuBar()->setContextMenuPolicy(Qt::PreventContextMenu);

    auto* toolBar = new QToolBar(QStringLiteral("Главная"), this);
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(24, 24));
    toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, toolBar);
    for (QAction* a : {action(Command::OpenPicture), action(Command::Export)}) {
        auto* b = new QToolButton(toolBar);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(24, 24));
        toolBar->addWidget(b);
    }
    toolBar->addSeparator();
    toolBar->addAction(action(Command::ZoomIn));
    toolBar->addAction(action(Command::ZoomOut));
    toolBar->addSeparator();

    auto* box = new QComboBox(toolBar);
    box->setObjectName(QStringLiteral("scaleBox"));
    m_scaleBox = new ScaleBox(box, this);
    toolBar->addWidget(box);
    connect(box, &QComboBox::activated, this,
            [this](int index) { runGuarded(this, [&] { m_scaleBox->onItemActivated(index); }); });
    connect(box->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { runGuarded(this, [&] { m_scaleBox->onTextEdited(); }); });
}

void MainWindow::createLayout()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(8);
    m_splitter->setOpaqueResize(true);
    m_splitter->setChildrenCollapsible(true);

    m_pictureArea = new PictureArea(m_splitter);
    m_pictureArea->setText(kPrompt);
    auto* pictureLayout = new QGridLayout(m_pictureArea);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new ImageView(m_pictureArea);
    m_view->hide();
    m_view->setViewCursor(Qt::ArrowCursor);
    pictureLayout->addWidget(m_view, 0, 0);

    m_pointModel = new ControlPointModel(this);
    m_sidePanel = new PointsPanel(m_pointModel,
                                  {action(Command::AddPoint), action(Command::DeletePoint),
                                   action(Command::LoadPoints), action(Command::SavePointsFromPanel)},
                                  m_splitter);

    // The picture and, beside it, the reference map when shown.
    m_pictureSplitter = new QSplitter(Qt::Horizontal, m_splitter);
    m_pictureSplitter->setHandleWidth(8);
    m_pictureSplitter->setChildrenCollapsible(false);
    m_pictureSplitter->addWidget(m_pictureArea);
    m_splitter->addWidget(m_pictureSplitter);
    m_splitter->addWidget(m_sidePanel);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, true);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_sidePanel->hide();
    setCentralWidget(m_splitter);

    m_status = new StatusPanels(this);
    setStatusBar(m_status);

    m_picture = new Picture(m_view, this);
    m_loader = new PictureLoader(this);
    m_points = new PointEditor(m_pointModel, m_sidePanel->grid(), m_sidePanel->linkingBox(), m_view, m_status, this);
    m_pointFiles = new PointFileCommands(m_points, m_picture, this);
    m_sidePanel->grid()->setFit(&m_points->fit());
    m_scaleBox->setView(m_view);
}

void MainWindow::connectParts()
{
    connect(m_pictureArea, &PictureArea::clicked, this, [this] { runGuarded(this, [this] { openPictureDialog(); }); });
    connect(m_view, &ImageView::mouseMoved, this, &MainWindow::onViewMouseMoved);
    // A drag of the frame is undone like a drag of a point.
    connect(m_picture, &Picture::frameDragged, this,
            [this](QRect before) { m_points->history().recordFrameChange(m_picture, before); });
    connect(m_view, &ImageView::pointerMoved, this, [this](QPoint pos) {
        m_status->setText(StatusPanels::kPointerPanel, m_picture->pointerPositionText(pos));
    });
    connect(m_view, &ImageView::pointerLeft, this,
            [this] { m_status->setText(StatusPanels::kPointerPanel, QString()); });
    connect(m_loader, &PictureLoader::progressed, this, &MainWindow::showLoadProgress);
    connect(m_view, &ImageView::aboutToWheelZoom, m_scaleBox, &ScaleBox::showZoomBeforeWheelStep);
    // Done with the scale box, the keys go back to the picture.
    connect(
        m_scaleBox, &ScaleBox::done, this,
        [this] {
            if (m_view->isVisible())
                m_view->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);

    // The commands' enabled state follows the picture, "Привязка" and the number of points.
    connect(m_picture, &Picture::loadedChanged, this, [this](bool loaded) {
        m_scaleBox->setPictureLoaded(loaded);
        scheduleActionUpdate();
    });
    connect(m_sidePanel->linkingBox(), &QCheckBox::toggled, this, &MainWindow::scheduleActionUpdate);

    // The points' root mean square error, while they are shown and fix the export's polynomial.
    connect(&m_points->fit(), &PointFit::changed, this, &MainWindow::showFitError);
    // The transformation chosen beside the grid is kept with the settings and
    // drives the errors at once; the export reads the same setting.
    QComboBox* transformationBox = m_sidePanel->transformationBox();
    transformationBox->setCurrentIndex(int(storedTransformation()));
    connect(transformationBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= int(std::size(kTransformations)))
            return;
        const Transformation t = kTransformations[index];
        storeTransformation(t);
        m_points->setTransformation(t);
    });
    connect(m_sidePanel->linkingBox(), &QCheckBox::toggled, this, &MainWindow::showFitError);
    connect(m_picture, &Picture::loadedChanged, this, &MainWindow::showFitError);
    connect(m_pointModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::scheduleActionUpdate);
    connect(m_pointModel, &QAbstractItemModel::rowsRemoved, this, &MainWindow::scheduleActionUpdate);
    connect(m_pointModel, &QAbstractItemModel::modelReset, this, &MainWindow::scheduleActionUpdate);
    connect(&m_points->history(), &PointHistory::changed, this, &MainWindow::scheduleActionUpdate);
}

// ---------------------------------------------------------------------------
// Command keys

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{

    // A control that accepts the override keeps the key; one that never sees
    // it leaves it to the window's shortcut.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (widget->window() == this && keyStaysWithControl(widget, key)) {
            event->accept();
            return true;
        }
        if (widget->window() == this && isCommandKey(widget, key)) {
            event->ignore();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::keyStaysWithControl(const QWidget* focus, const QKeyEvent& key) const
{
    // Del, "+" and "-" without Ctrl are text in a field being typed into; the
    // grid starts editing a value with "+" or "-" (a western longitude).
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool typing = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
    const bool sign = key.key() == Qt::Key_Plus || key.key() == Qt::Key_Minus || key.key() == Qt::Key_Equal;
    return (typing && (sign || key.key() == Qt::Key_Delete)) || (sign && focus == m_sidePanel->grid());
}

bool MainWindow::isCommandKey(const QWidget* focus, const QKeyEvent& key) const
{
    // A value being typed into a cell of the grid has its own undo.
    const bool inCellEditor = focus != m_sidePanel->grid() && m_sidePanel->grid()->isAncestorOf(focus);
    // "*" arrives with Shift on most keyboards; the shortcut is the character itself.
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    QList<QKeySequence> pressed{QKeySequence(key.keyCombination())};
    if ((modifiers & Qt::ShiftModifier) && !QChar(key.key()).isLetter())
        pressed << QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, Qt::Key(key.key())));
    for (QAction* a : m_actions) {
        if (!a->isEnabled() || (inCellEditor && (a == action(Command::Undo) || a == action(Command::Redo))))
            continue;
        for (const QKeySequence& shortcut : a->shortcuts())
            if (pressed.contains(shortcut))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Enabling

void MainWindow::scheduleActionUpdate()
{
    // Many changes in a row ask for one recomputation, once the event loop is back.
    if (m_actionUpdateQueued)
        return;
    m_actionUpdateQueued = true;
    QMetaObject::invokeMethod(this, &MainWindow::updateActions, Qt::QueuedConnection);
}

void MainWindow::updateActions()
{
    m_actionUpdateQueued = false;
    const bool picture = m_picture->isLoaded();
    // While an export runs, the window shows the picture and its points but
    // changes neither: the files, the points and the export wait for its end.
    const bool idle = !m_exporting;
    const bool editable = m_points->isLinking() && idle;
    const bool anyPoint = editable && m_points->count() > 0;
    for (Command c : {Command::Exit, Command::Help, Command::About})
        action(c)->setEnabled(true);
    action(Command::OpenPicture)->setEnabled(idle);
    for (Command c : {Command::LoadPoints, Command::Export})
        action(c)->setEnabled(picture && idle);
    for (Command c : {Command::ZoomIn, Command::ZoomOut, Command::FitPicture, Command::Zoom100})
        action(c)->setEnabled(picture);
    action(Command::SavePoints)->setEnabled(anyPoint);
    action(Command::SavePointsFromPanel)->setEnabled(anyPoint);
    action(Command::AddPoint)->setEnabled(editable);
    action(Command::DeletePoint)->setEnabled(anyPoint);
    // Steps are undone and done again where they can be seen.
    const PointHistory& history = m_points->history();
    action(Command::Undo)->setEnabled(picture && editable && history.canUndo());
    action(Command::Redo)->setEnabled(picture && editable && history.canRedo());
    action(Command::Undo)->setToolTip(history.canUndo() ? QStringLiteral("Отменить: ") + history.undoText()
                                                        : QStringLiteral("Отменить"));
    action(Command::Redo)->setToolTip(history.canRedo() ? QStringLiteral("Повторить: ") + history.redoText()
                                                        : QStringLiteral("Повторить"));
    m_scaleBox->comboBox()->setEnabled(picture);
    m_sidePanel->linkingBox()->setEnabled(idle);
    m_sidePanel->grid()->setReadOnly(!idle);
    action(Command::ReferenceMap)->setChecked(m_mapPane && m_mapPane->isVisibleTo(this));
    if (m_referenceMap)
        m_referenceMap->setEditable(idle);
}

void MainWindow::showReferenceMap(bool shown)
{
    if (shown && !m_mapPane) {
        // Made at the first showing: a window that never shows the map asks no server for anything.
        m_mapPane = new MapPane(m_pictureSplitter);
        m_pictureSplitter->addWidget(m_mapPane);
        m_referenceMap = new ReferenceMap(m_mapPane, m_points, m_picture, m_view, this);
        connect(m_referenceMap, &ReferenceMap::pointerText, this,
                [this](const QString& text) { m_status->setText(StatusPanels::kPointerPanel, text); });
        connect(m_referenceMap, &ReferenceMap::hint, this,
                [this](const QString& text) { m_status->setText(StatusPanels::kHintPanel, text); });
        m_referenceMap->pictureChanged();
        // The picture keeps the larger part, now and as the window grows.
        m_pictureSplitter->setStretchFactor(0, 3);
        m_pictureSplitter->setStretchFactor(1, 2);
        // Shares, taken as such before the window has its size.
        const int total = std::max(m_pictureSplitter->width(), 1000);
        m_pictureSplitter->setSizes({total * 3 / 5, total - total * 3 / 5});
    }
    if (m_mapPane) {
        m_mapPane->setVisible(shown);
        if (shown)
            m_referenceMap->fitToPoints();
    }
    QSettings().setValue(kReferenceMapShownKey, shown);
    scheduleActionUpdate();
}

// ---------------------------------------------------------------------------
// The picture

QString MainWindow::statusText(int panel) const { return m_status->text(panel); }

void MainWindow::showFitError()
{
    const bool shown = m_picture->isLoaded() && m_points->isLinking();
    m_status->setText(StatusPanels::kFitPanel, shown ? m_points->fit().statusText() : QString());
}

void MainWindow::showSidePanel(bool visible)
{
    m_sidePanel->setVisible(visible);
    if (visible && !m_sidePanelSized) {
        m_sidePanelSized = true;
        // 220 pixels, or wider when the grid's bands need it.
        const int width = std::max(220, m_sidePanel->sizeHint().width());
        const int total = m_splitter->width() - m_splitter->handleWidth();
        m_splitter->setSizes({std::max(0, total - width), width});
    }
}

bool MainWindow::restoreWindowPlace()
{
    const QByteArray geometry = QSettings().value(kWindowGeometry).toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

void MainWindow::saveWindowPlace()
{
    // Size and place as if not maximized, and whether it was.
    QSettings().setValue(kWindowGeometry, saveGeometry());
}

void MainWindow::openPictureDialog()
{
    // The folder of the picture opened last, in this run or an earlier one.
    const QString folder = QSettings().value(kPictureFolder).toString();
    const QString fn = Ui().getOpenFileName(this, QStringLiteral("Открыть изображение"), folder, kPictureFilter);
    if (!fn.isEmpty())
        openPicture(fn);
}

std::optional<PictureBitmap> MainWindow::loadPicture(const QString& fileName)
{
    // The loop only waits: the window draws itself and the progress meanwhile,
    // and the reading runs on the loader's thread.
    QEventLoop wait;
    connect(m_loader, &PictureLoader::finished, &wait, &QEventLoop::quit);
    m_loader->start(fileName);
    wait.exec();
    // The application quitting ends every event loop, this one as well.
    if (m_loader->isRunning()) {
        m_loader->cancel();
        m_loader->wait();
    }
    if (m_loader->wasCancelled())
        return std::nullopt;
    return m_loader->takeResult();
}

void MainWindow::showLoadProgress(int percent)
{
    m_status->setText(StatusPanels::kHintPanel, QStringLiteral("Загрузка изображения (%1%)").arg(percent));
}

void MainWindow::showNoPicture()
{
    // The points keep their rows.
    m_picture->close();
    m_pictureArea->setText(kPrompt);
    setWindowTitle(kAppTitle);
    showSidePanel(false);
}

void MainWindow::openPicture(const QString& fileName)
{
    if (m_loader->isRunning() || m_exporting)
        return;   // one picture at a time, and none while an export of this one is under way
    // Points just loaded or saved are in their file already.
    if (m_points->count() > 0 && m_pointFiles->hasUnsavedPoints()) {
        const auto answer = Ui().ask(this, QStringLiteral("Сохранение"),
                                     QStringLiteral("Точки привязки не были сохранены. Сохранить точки? "),
                                     QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;   // Cancel, or the box closed without an answer
        // A save that fails throws and ends the opening here, so the points
        // are not thrown away unsaved.
        if (answer == QMessageBox::Yes)
            m_pointFiles->saveDialog();
    }

    const QString shortName = nameWithoutFolder(fileName);
    bool taken = false;
    try {
        std::optional<PictureBitmap> read;
        {
            // While the picture loads the window takes no input; afterwards the
            // progress text goes and the window is enabled again, whichever way the load ends.
            setEnabled(false);
            const auto done = qScopeGuard([this] {
                m_status->setText(StatusPanels::kHintPanel, QString());
                setEnabled(true);
            });
            read = loadPicture(fileName);
        }
        if (!read)
            return;   // the window is closing
        const Picture::LoadResult result = m_picture->take(std::move(*read));
        taken = result == Picture::LoadResult::Loaded;
        // A picture refused leaves the one on show, its points and its frame as they were.
        if (result == Picture::LoadResult::OutOfMemory) {
            // The budget's refusal names the picture's size and what is missing.
            const QString why = read->error;
            Ui().showMessage(this, kOpenCaption,
                             QStringLiteral("Не удалось открыть файл %1. Возможно, для работы с изображением "
                                            "недостаточно памяти.")
                                     .arg(shortName) +
                                 (why.isEmpty() || why == msg::OutOfMemory ? QString() : QStringLiteral("\n\n") + why),
                             QMessageBox::Critical);
            return;
        }
        if (result == Picture::LoadResult::NotAPicture) {
            Ui().showMessage(this, kOpenCaption,
                             QStringLiteral("Не удалось открыть файл %1. Файл не является изображением или его "
                                            "формат не поддерживается.")
                                 .arg(shortName),
                             QMessageBox::Critical);
            return;
        }

        // The picture is in: the old points go and "Привязка" is off.
        m_status->setText(StatusPanels::kPointerPanel, QString());
        m_points->clear();
        m_points->history().clear();
        m_pointFiles->forgetSavedPoints();
        m_points->setLinking(false);
        m_picture->show(fileName);
        QSettings().setValue(kPictureFolder, QFileInfo(fileName).absolutePath());
        setWindowTitle(shortName + QStringLiteral(" - ") + kAppTitle);
        m_sidePanel->grid()->setPictureSize(m_picture->size());
        m_pictureArea->setText(QString());
        showSidePanel(true);
        // The side panel and the view take their places before the picture is
        // fitted, or the fit would use the view's old size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_scaleBox->zoomAfterOpen();
        // A damaged picture is shown as far as it could be read; the user decides.
        if (const QString damage = read->info.damage; !damage.isEmpty())
            Ui().showMessage(this, kOpenCaption, msg::PicturePartlyDamaged.arg(damage), QMessageBox::Warning);
    } catch (...) {
        // A failure before the picture was taken leaves the one on show; one
        // after it leaves no picture rather than half of one.
        if (taken)
            showNoPicture();
        Ui().showError(this, errorMessage(std::current_exception()));
    }
}

void MainWindow::onViewMouseMoved(QPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    // In add mode or during a left-button gesture the interaction stays as it is.
    if (m_points->isAdding() || (buttons & Qt::LeftButton))
        return;
    // During an export a drag only scrolls: markers and frame stay where the run took them.
    // Otherwise the markers and the frame take the pointer themselves.
    m_view->setObjectInteraction(!m_exporting);
}

// ---------------------------------------------------------------------------
// Export, help and About

void MainWindow::exportMap()
{
    if (m_exporting)
        return;   // one export at a time
    m_points->stopAdding();
    m_view->setObjectInteraction(false);
    m_exporting = true;
    updateActions();
    if (!m_export) {
        m_export = new ExportCommand(this, *m_picture, *m_points, m_layerName);
        connect(m_export, &ExportCommand::finished, this, &MainWindow::onExportFinished);
    }
    // The command returns at once; its dialogs go on in the program's one
    // event loop and its end comes as a signal.
    if (!m_export->start())
        onExportFinished();
}

void MainWindow::onExportFinished()
{
    m_exporting = false;
    updateActions();
    if (m_closeAfterExport) {
        m_closeAfterExport = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // The dialogs are gone: the keys go to the window again without a click into it.
    activateWindow();
    raise();
    if (m_view->isVisible())
        m_view->setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The reading stops at its next report and the opening ends with nothing changed.
    if (m_loader->isRunning())
        m_loader->cancel();
    ExportProgressDialog* run = findChild<ExportProgressDialog*>();
    if (run && run->isRunning()) {
        // The run has to stop and undo itself first; the dialogs close, then the window.
        event->ignore();
        // The question opens without waiting; "Да" closes the window once the run has undone itself.
        connect(run, &ExportProgressDialog::cancelConfirmed, this,
                [this](bool closeAll) { m_closeAfterExport = m_closeAfterExport || closeAll; },
                Qt::SingleShotConnection);
        if (run->requestCancel(true))
            m_closeAfterExport = true;
        return;
    }
    if (run && run->isFinished() && run->isVisible()) {
        // The report of a finished run closes, then the window.
        event->ignore();
        m_closeAfterExport = true;
        run->reject();
        return;
    }
    saveWindowPlace();
    QMainWindow::closeEvent(event);
}

bool MainWindow::takesDrop(const QMimeData* mime) const
{
    if (!mime || !mime->hasUrls() || m_exporting || m_loader->isRunning())
        return false;
    const StartRequest files = droppedFiles(mime->urls());
    // Points need a picture to lie on and "Загрузить точки" to be available.
    return !files.picture.isEmpty() || (!files.points.isEmpty() && action(Command::LoadPoints)->isEnabled());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (takesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (takesDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!takesDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const StartRequest files = droppedFiles(event->mimeData()->urls());
    // Opened once the drop has ended, so that the program the file came from is not kept waiting.
    QMetaObject::invokeMethod(
        this,
        [this, files] {
            if (m_exporting || m_loader->isRunning())
                return;
            m_sidePanel->grid()->finishEditing();
            if (!files.picture.isEmpty())
                openStartFiles(*this, files.picture, files.points);
            else if (action(Command::LoadPoints)->isEnabled())
                runGuarded(this, [&] { m_pointFiles->load(files.points); });
        },
        Qt::QueuedConnection);
}

void MainWindow::showHelp() { Ui().openUrl(QUrl::fromLocalFile(helpFilePath())); }

void MainWindow::showAbout()
{
    // Window-modal through open(): no event loop of its own, also while an export runs.
    auto* about = new AboutDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

}  // namespace tessaryx
