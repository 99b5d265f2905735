/*
 * Builds the main window and keeps its commands, scale box and zoom in step. Each action's handler
 * runs through RunGuarded, so an escaping exception becomes an error message instead of leaving a
 * Qt slot. Command enabling is recomputed lazily: an application-wide event filter restarts a
 * zero-interval single-shot timer on almost every event, and its timeout calls updateActions. The
 * same filter offers each key press aimed at this window to FormKeyDown once. The scale box keeps
 * its own index and text in FScaleIndex and FScaleText; SetScaleText and SelectScaleItem push them
 * into the widget and then cbScaleChange turns them into ZoomFactor for the zoom view.
 */
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "LocCxUnit.h"
#include "appinfo.h"
#include "frmabout.h"
#include "gdal_setup.h"
#include "uiservice.h"

using namespace tessaryx;

namespace {

// The picture area shows this text, and clicking the area runs OpenDialog.
const QString kPrompt = QStringLiteral("Загрузите изображение для начала работы.");

// Runs a command; an exception that escapes it gets the standard error display.
template <class F>
void RunGuarded(QWidget* window, F&& f)
{
    // catch (...) also takes exceptions not derived from std::exception; ExceptionMessage gets the
    // text from the current exception.
    try {
        f();
    } catch (...) {
        Ui().ShowError(window, ExceptionMessage(std::current_exception()));
    }
}

// Clears a flag on every way out of the scope.
class TFlagGuard {
public:
    // cbScaleChange uses this guard so that the SetScaleText call nested inside it sets chengetext
    // and makes the inner cbScaleChange return at once.
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

// For example, Icon("open") loads ":/resources/icons/open.svg" from the compiled resources.
QIcon Icon(const char* name) { return QIcon(QStringLiteral(":/resources/icons/%1.svg").arg(QLatin1String(name))); }

}  // namespace

// ---------------------------------------------------------------------------
// TPictureArea

TPictureArea::TPictureArea(QWidget* parent) : QWidget(parent)
{
    // The pointing cursor marks the whole area as clickable, matching the clicked signal in
    // mouseReleaseEvent.
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
}

void TPictureArea::SetText(const QString& text)
{
    // Setting the same text again skips the repaint.
    if (FText == text)
        return;
    FText = text;
    update();
}

void TPictureArea::paintEvent(QPaintEvent*)
{
    // With empty text only the auto-filled background shows.
    if (FText.isEmpty())
        return;
    QPainter p(this);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FText);
}

void TPictureArea::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged out of the area and released outside does not count as a click; the
    // base handler still gets the event.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// TfMain: construction

TfMain::TfMain(bool startUp, QWidget* parent) : QMainWindow(parent)
{
    FormCreate(startUp);
}

TfMain::~TfMain()
{
    // Events sent while the children go away must not reach a half-destroyed window.
    qApp->removeEventFilter(this);
    FIdleTimer.stop();
}

void TfMain::FormCreate(bool startUp)
{
    // Only the starting window sets up the lock file, GDAL, the Russian texts and the default
    // locale.
    if (startUp) {
        // Held for the whole run; whether another copy holds it does not matter.
        FMutex = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("KalvonTessaryxMutex.lock")));
        // A stale time of 0 means QLockFile never treats an existing lock as stale.
        FMutex->setStaleLockTime(0);
        (void)FMutex->tryLock(0);
        // GDAL is set up with its data folder under the program folder before any picture can be
        // opened.
        initGdal(GDALDataDirFor(ProgramDir()));
        InstallRussianTexts();
        // The scale box, the grid and the point files all read and write "." decimals.
        QLocale::setDefault(QLocale::c());
    }

    setWindowTitle(kAppTitle);
    setWindowIcon(Icon("tessaryx"));
    setMinimumSize(400, 300);
    resize(720, 531);

    // The actions must exist first: the menus, the toolbar and CreateLayout's bind all read them.
    CreateActions();
    CreateMenusAndToolbar();
    CreateLayout();
    CreatePictureArea();
    CreatePointGrid();

    // A single-shot timer with interval 0 fires once pending events are done, so a burst of events
    // causes one updateActions.
    FIdleTimer.setSingleShot(true);
    FIdleTimer.setInterval(0);
    connect(&FIdleTimer, &QTimer::timeout, this, &TfMain::updateActions);
    qApp->installEventFilter(this);
    // Sets the initial enabled state, before any event has started the timer.
    updateActions();

    if (startUp) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // For example, with 1920x1040 available at the origin, QRect centres are (959,519) and
            // (359,265), so the 720x531 window moves to (600,254).
            QRect r(QPoint(), size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

void TfMain::CreateActions()
{
    // The hint becomes a tooltip only when it is not empty; the handler pointer is captured by
    // value, so each action calls its own member function under RunGuarded.
    auto make = [this](QAction*& a, const QString& text, const QString& hint, void (TfMain::*handler)()) {
        a = new QAction(text, this);
        if (!hint.isEmpty())
            a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, handler] { RunGuarded(this, [&] { (this->*handler)(); }); });
        // This also makes each shortcut work while its only button is hidden with the side panel.
        addAction(a);   // shortcuts work also for commands that are only on the side panel
    };
    make(aOpenImg, QStringLiteral("Открыть изображение…"), QStringLiteral("Открыть изображение"), &TfMain::OpenDialog);
    aOpenImg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    aOpenImg->setIcon(Icon("open"));
    aOpenImg->setIconText(QStringLiteral("Открыть изображение"));
    make(aLoadPoints, QStringLiteral("&Загрузить точки..."), QString(), &TfMain::OpenPointsDialog);
    aLoadPoints->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    make(aSavePoints, QStringLiteral("Сохранить точки"), QStringLiteral("Сохранить точки привязки"),
         &TfMain::aSavePointsExecute);
    aSavePoints->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    aSavePoints->setIcon(Icon("savepoints"));
    make(aSavePoints2, QStringLiteral("Сохранить точки..."), QString(), &TfMain::aSavePointsExecute);
    make(aExport, QStringLiteral("Экспорт карты"), QStringLiteral("Экспорт тайлов и HTML-кода карты"),
         &TfMain::aExportExecute);
    aExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    aExport->setIcon(Icon("export"));
    // Exit skips make: it calls close directly, outside RunGuarded, and is not added to the
    // window's own actions.
    aExit = new QAction(QStringLiteral("Вы&ход"), this);
    aExit->setToolTip(QStringLiteral("Выход"));
    connect(aExit, &QAction::triggered, this, &QWidget::close);
    make(aPlus, QStringLiteral("Увеличить"), QString(), &TfMain::aPlusExecute);
    aPlus->setIcon(Icon("zoomin"));
    make(aMinus, QStringLiteral("Уменьшить"), QString(), &TfMain::aMinusExecute);
    aMinus->setIcon(Icon("zoomout"));
    make(aVeiwFull, QStringLiteral("Изображение полностью"), QString(), &TfMain::aVeiwFullExecute);
    make(aView100, QStringLiteral("Масштаб 100%"), QString(), &TfMain::aView100Execute);
    // One shortcut is for the asterisk on the main keys and one for the keypad asterisk, which
    // carries the keypad modifier.
    aView100->setShortcuts({QKeySequence(Qt::Key_Asterisk), QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)});
    make(aHelp, QStringLiteral("Вызов справки"), QString(), &TfMain::aHelpExecute);
    aHelp->setShortcut(QKeySequence(Qt::Key_F1));
    make(aAbout, QStringLiteral("О программе"), QString(), &TfMain::aAboutExecute);
    make(aAddPoint, QStringLiteral("&Добавить"), QString(), &TfMain::aAddPointExecute);
    aAddPoint->setShortcut(QKeySequence(Qt::Key_Insert));
    make(aDelPoint, QStringLiteral("&Удалить"), QString(), &TfMain::aDelPointExecute);
    aDelPoint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
}

void TfMain::CreateMenusAndToolbar()
{
    mFile = menuBar()->addMenu(QStringLiteral("&Файл"));
    mFile->addAction(aOpenImg);
    mFile->addAction(aLoadPoints);
    mFile->addAction(aSavePoints);
    mFile->addAction(aExport);
    mFile->addSeparator();
    mFile->addAction(aExit);
    mView = menuBar()->addMenu(QStringLiteral("&Вид"));
    mView->addAction(aPlus);
    mView->addAction(aMinus);
    mView->addSeparator();
    mView->addAction(aVeiwFull);
    mView->addAction(aView100);
    mHelp = menuBar()->addMenu(QStringLiteral("&Справка"));
    mHelp->addAction(aHelp);
    mHelp->addAction(aAbout);
    menuBar()->setContextMenuPolicy(Qt::PreventContextMenu);

    tbMain = new QToolBar(QStringLiteral("Главная"), this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setFloatable(false);
    tbMain->setIconSize(QSize(24, 24));
    tbMain->setContextMenuPolicy(Qt::PreventContextMenu);
    tbMain->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, tbMain);
    // Only Open and Export get text-beside-icon tool buttons; the zoom actions are added as plain
    // toolbar actions.
    for (QAction* a : {aOpenImg, aExport}) {
        auto* b = new QToolButton(tbMain);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(24, 24));
        tbMain->addWidget(b);
    }
    tbMain->addSeparator();
    tbMain->addAction(aPlus);
    tbMain->addAction(aMinus);
    tbMain->addSeparator();

    cbScale = new QComboBox(tbMain);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    cbScale->setEditable(true);
    // NoInsert keeps typed values out of the item list.
    cbScale->setInsertPolicy(QComboBox::NoInsert);
    cbScale->setCompleter(nullptr);   // completion would turn "1" into "10%"
    cbScale->setFixedWidth(130);
    cbScale->setToolTip(QStringLiteral("Масштаб"));
    cbScale->setAccessibleName(QStringLiteral("Масштаб"));
    for (const char* item : kScaleItems)
        cbScale->addItem(QString::fromUtf8(item));
    // The box starts with no item and no text, so ZoomAfterOpen selects the fitting item on the
    // first open.
    cbScale->setCurrentIndex(-1);
    cbScale->setEditText(QString());
    tbMain->addWidget(cbScale);
    // activated fires for a user pick even when it is the current item; SelectScaleItem then just
    // resyncs the editor.
    connect(cbScale, &QComboBox::activated, this, [this](int index) {
        RunGuarded(this, [&] { ScaleItemActivated(index); });
    });
    // editingFinished comes on Enter or when the editor loses focus.
    connect(cbScale->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { RunGuarded(this, [&] { ScaleTextEdited(); }); });
}

void TfMain::CreateLayout()
{
    spliter = new QSplitter(Qt::Horizontal, this);
    spliter->setHandleWidth(8);
    spliter->setOpaqueResize(true);
    spliter->setChildrenCollapsible(true);

    pMain = new TPictureArea(spliter);
    pMain->setObjectName(QStringLiteral("pMain"));
    pMain->SetText(kPrompt);
    pMainLayout = new QGridLayout(pMain);
    pMainLayout->setContentsMargins(0, 0, 0, 0);
    // A click on the empty picture area opens the picture, the same as aOpenImg.
    connect(pMain, &TPictureArea::clicked, this, [this] { RunGuarded(this, [&] { OpenDialog(); }); });

    pRight = new QWidget(spliter);
    pRight->setObjectName(QStringLiteral("pRight"));
    pRight->setMinimumWidth(200);
    auto* right = new QVBoxLayout(pRight);
    right->setContentsMargins(0, 0, 4, 4);
    right->setSpacing(4);

    pLinking = new QWidget(pRight);
    pLinking->setFixedHeight(25);
    auto* linking = new QHBoxLayout(pLinking);
    linking->setContentsMargins(6, 0, 0, 0);
    cblinking = new QCheckBox(QStringLiteral("Привязка"), pLinking);
    linking->addWidget(cblinking);
    right->addWidget(pLinking);
    connect(cblinking, &QCheckBox::toggled, this, [this] { RunGuarded(this, [&] { cblinkingChange(); }); });

    pGrid = new QWidget(pRight);
    pGrid->setObjectName(QStringLiteral("pGrid"));
    pGridLayout = new QGridLayout(pGrid);
    pGridLayout->setContentsMargins(0, 0, 0, 0);
    lGridOff = new QLabel(QStringLiteral("Привязка отключена"), pGrid);
    lGridOff->setAlignment(Qt::AlignCenter);
    pGridLayout->addWidget(lGridOff, 0, 0);
    right->addWidget(pGrid, 1);

    // Each side-panel button mirrors an action: a click triggers it and its enabled state follows
    // the action's changed signal.
    auto bind = [this](QPushButton*& b, QAction* a) {
        b = new QPushButton(a->text(), pRight);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
        b->setEnabled(a->isEnabled());
    };
    bind(bAddPoint, aAddPoint);
    bind(bDelPoint, aDelPoint);
    bind(bLoadPoints, aLoadPoints);
    // The panel's save button uses aSavePoints2, the action labelled with an ellipsis, while the
    // File menu has aSavePoints.
    bind(bSavePoints, aSavePoints2);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(bAddPoint);
    pair->addWidget(bDelPoint);
    right->addLayout(pair);
    right->addWidget(bLoadPoints);
    right->addWidget(bSavePoints);

    spliter->addWidget(pMain);
    spliter->addWidget(pRight);
    // The picture cannot be collapsed but the panel can, and extra width goes only to the picture.
    spliter->setCollapsible(0, false);
    spliter->setCollapsible(1, true);
    spliter->setStretchFactor(0, 1);
    spliter->setStretchFactor(1, 0);
    // The panel stays hidden until ShowSidePanel shows it.
    pRight->hide();
    setCentralWidget(spliter);

    sbMain = new QStatusBar(this);
    sbMain->setFixedHeight(20);
    // Three labels: the first two 100 px wide, the last one stretching; SetStatusText and
    // StatusText index them 0 to 2.
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(sbMain);
        l->setFrameShape(QFrame::StyledPanel);
        l->setFrameShadow(QFrame::Sunken);
        if (i < 2) {
            l->setFixedWidth(100);
            sbMain->addWidget(l);
        } else {
            sbMain->addWidget(l, 1);
        }
        FStatusPanels[i] = l;
    }
    setStatusBar(sbMain);
}

// ---------------------------------------------------------------------------
// Enabling

void TfMain::updateActions()
{
    const bool picture = imgisload;
    const bool editable = cblinking->isChecked();
    // Points are counted only while linking is on, so with it off the save and delete commands are
    // disabled whatever the table holds.
    const int n = editable ? PointCount() : 0;
    aOpenImg->setEnabled(true);
    aExit->setEnabled(true);
    aHelp->setEnabled(true);
    aAbout->setEnabled(true);
    aLoadPoints->setEnabled(picture);
    aExport->setEnabled(picture);
    aPlus->setEnabled(picture);
    aMinus->setEnabled(picture);
    aVeiwFull->setEnabled(picture);
    aView100->setEnabled(picture);
    aSavePoints->setEnabled(editable && n > 0);
    aSavePoints2->setEnabled(editable && n > 0);
    aAddPoint->setEnabled(editable);
    aDelPoint->setEnabled(editable && n > 0);
    cbScale->setEnabled(picture);
}

bool TfMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Qt sends an ignored key event on to the parent widgets, and the application filter sees
        // each send; the same event pointer arriving at an ancestor of the first target is that
        // pass-on, so FormKeyDown sees each key once.
        const bool passedOn = event == FPreviewedKey && FPreviewedKeyTarget && w->isAncestorOf(FPreviewedKeyTarget);
        // Only widgets in this window are previewed, not those in dialogs or other windows.
        if (w->window() == this && !passedOn) {
            FPreviewedKey = event;
            FPreviewedKeyTarget = w;
            bool handled = false;
            RunGuarded(this, [&] { handled = FormKeyDown(static_cast<QKeyEvent*>(event)); });
            if (handled)
                return true;
        }
    } else if (event->type() != QEvent::ShortcutOverride) {
        // A ShortcutOverride comes before its own KeyPress, so it keeps the remembered event; any
        // other event clears it, so a later event at the same address is not taken for a pass-on.
        FPreviewedKey = nullptr;
    }
    // Anything but our own idle timer means the state may have changed.
    if (watched != &FIdleTimer && !FIdleTimer.isActive())
        FIdleTimer.start();
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Status bar, picture area, side panel

void TfMain::SetStatusText(int panel, const QString& text)
{
    // An index outside 0..2 sets nothing; StatusText then returns an empty string.
    if (panel >= 0 && panel < 3)
        FStatusPanels[panel]->setText(text);
}

QString TfMain::StatusText(int panel) const
{
    return panel >= 0 && panel < 3 ? FStatusPanels[panel]->text() : QString();
}

void TfMain::SetPictureAreaText(const QString& text) { pMain->SetText(text); }

void TfMain::ShowSidePanel(bool visible)
{
    pRight->setVisible(visible);
    // Only the first showing sets the widths; later showings keep the user's splitter position.
    if (visible && !FSidePanelSized) {
        FSidePanelSized = true;
        const int total = spliter->width() - spliter->handleWidth();
        // For example, a splitter 728 px wide with the 8 px handle gives 720, split 500 and 220;
        // std::max keeps the first pane at 0 when the splitter is narrower.
        spliter->setSizes({std::max(0, total - 220), 220});
    }
}

// ---------------------------------------------------------------------------
// Scale box

void TfMain::ApplyScaleToWidget()
{
    const QSignalBlocker block(cbScale);
    cbScale->setCurrentIndex(FScaleIndex);
    // The edit text is set after the index, because setCurrentIndex overwrites the editor with the
    // item text; for free text the index is -1 and the typed value is restored.
    cbScale->setEditText(FScaleText);
    // "Изображение полностью" is wider than the box: show its beginning.
    if (FScaleIndex >= 0)
        cbScale->lineEdit()->home(false);
}

void TfMain::SetScaleText(const QString& text)
{
    // Unchanged text does nothing, so re-confirming the same value does not zoom again.
    if (text == FScaleText)
        return;
    FScaleText = text;
    // A typed value that matches no item gives -1 and is treated as free text in cbScaleChange.
    FScaleIndex = cbScale->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ApplyScaleToWidget();
    cbScaleChange();
}

// Reads the widget, not the stored FScaleText.
QString TfMain::ScaleText() const { return cbScale->currentText(); }

void TfMain::SelectScaleItem(int index)
{
    // -1 is allowed and clears the selection while keeping the old text.
    if (index < -1 || index >= cbScale->count())
        return;
    if (index == FScaleIndex) {
        ApplyScaleToWidget();   // the drop-down may have left the editor out of step
        return;
    }
    FScaleIndex = index;
    if (index >= 0)
        FScaleText = cbScale->itemText(index);
    ApplyScaleToWidget();
    cbScaleChange();
}

int TfMain::ScaleItemIndex() const { return FScaleIndex; }

void TfMain::ScaleItemActivated(int index) { SelectScaleItem(index); }

void TfMain::ScaleTextEdited() { SetScaleText(cbScale->lineEdit()->text()); }

void TfMain::cbScaleChange()
{
    // Returns while a nested update runs under TFlagGuard or when no picture is loaded, leaving
    // ZoomFactor as it is.
    if (chengetext || !imgisload)
        return;
    // Fixed items such as 100% give their factor directly.
    if (const auto zoom = ScaleItemZoom(FScaleIndex)) {
        ZoomFactor = *zoom;
    } else if (FScaleIndex == kScaleItemFit) {
        if (FZoomView)
            ZoomFactor = FZoomView->FittingZoom();
    } else {
        const QString text = FScaleText;
        // A bare number gets a percent sign in the box, e.g. "150" shows as "150%"; the guard
        // stops that nested change from zooming, and the original text is parsed below.
        if (!text.contains(QLatin1Char('%'))) {
            TFlagGuard guard(chengetext);
            SetScaleText(text + QLatin1Char('%'));
        }
        if (!text.isEmpty()) {
            double zoom = 0;
            // A value that fails to parse leaves ZoomFactor unchanged and shows an error.
            if (ParseZoomText(text, zoom))
                ZoomFactor = zoom;
            else
                Ui().ShowMessage(this, QStringLiteral("Указание масштаба"), QStringLiteral("Указано неверное значение"),
                                 QMessageBox::Critical);
        }
    }
    // The view gets the factor in every case, including after a failed parse.
    if (FZoomView)
        FZoomView->SetZoom(ZoomFactor);
}

// ---------------------------------------------------------------------------
// Zoom commands

void TfMain::aPlusExecute()
{
    ZoomFactor = ZoomInValue(ZoomFactor);
    // The new factor is shown as text, and SetScaleText's call to cbScaleChange parses it back and
    // passes it to the view.
    SetScaleText(FormatZoomText(ZoomFactor));
}

void TfMain::aMinusExecute()
{
    ZoomFactor = ZoomOutValue(ZoomFactor);
    SetScaleText(FormatZoomText(ZoomFactor));
}

void TfMain::aVeiwFullExecute() { SelectScaleItem(kScaleItemFit); }

void TfMain::aView100Execute() { SelectScaleItem(kScaleItem100); }

void TfMain::imViewBeforeWheelZoom()
{
    // Copies the view's current zoom into the box, so later zoom steps start from what is shown.
    if (FZoomView)
        SetScaleText(FormatZoomText(FZoomView->Zoom()));
}

void TfMain::ZoomAfterOpen()
{
    // With no item selected, the fitting item is chosen. Otherwise the view is fitted directly,
    // ZoomFactor is read back from it, and the box keeps its current entry.
    if (FScaleIndex < 0) {
        SelectScaleItem(kScaleItemFit);
    } else if (FZoomView) {
        FZoomView->SetZoom(FZoomView->FittingZoom());
        ZoomFactor = FZoomView->Zoom();
    }
}

// ---------------------------------------------------------------------------
// Help and About

void TfMain::aHelpExecute() { Ui().OpenUrl(QUrl::fromLocalFile(HelpFileName())); }

void TfMain::aAboutExecute()
{
    // The About dialog is modal and lives on the stack, so it is destroyed when exec returns.
    Tfabout about(this);
    about.exec();
}
