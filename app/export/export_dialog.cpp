#include "app/export/export_dialog.h"

#include "app/main/app_info.h"
#include "app/main/dialog_service.h"
#include "engine/export/cancel_token.h"
#include "engine/export/export_error.h"
#include "app/export/export_progress_dialog.h"
#include "app/export/export_rules.h"
#include "engine/export/export_runner.h"
#include "app/main/link_label.h"
#include "engine/page/map_page.h"
#include "engine/text/messages.h"
#include "app/points/points_crs_choice.h"
#include "engine/grid/tile_grid.h"
#include "engine/grid/tile_names.h"
#include "app/points/transformation_choice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tessaryx {

namespace {

const QString kMaskDefault = QStringLiteral("%z\\tile-%x-%y");
const QString kPageDefault = QStringLiteral("map.html");
const QString kApiKeyCaption = QStringLiteral("API-ключ Калвон.Карт");

// Value names of the stored settings.
const char* const kDir = "Dir";
const char* const kMask = "Mask";
const char* const kHTML = "HTML";
const char* const kHTMLfile = "HTMLfile";
const char* const kAPIkey = "APIkey";
const char* const kFormat = "Format";
const char* const kTransparent = "Transparent";
const char* const kLayer = "Layer";
const char* const kColor = "Color";
const char* const kItemDir = "ItemDir";
const char* const kItemMiniMap = "ItemMiniMap";
const char* const kItemToolBar = "ItemToolBar";
const char* const kItemSelMouse = "ItemSelMouse";
const char* const kItemScale = "ItemScale";
const char* const kSmoothLevels = "SmoothLevels";
const char* const kSkipEmpty = "SkipEmpty";
const char* const kLevels = "Levels";
const char* const kTileGrid = "TileGrid";            // the grid's EPSG code
const char* const kBackgroundUrl = "BackgroundUrl";  // the user's own background tiles
// The tile encoding, size and destination; "Format" stays 1 for JPEG and 0 otherwise.
const char* const kWebp = "Webp";
const char* const kQuality = "Quality";
const char* const kLossless = "Lossless";
const char* const kTileSizeKey = "TileSize";
const char* const kOutput = "Output";

QLabel* wrappedLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// An integer value when it is there and readable; the caller keeps its state otherwise.
bool readInt(const QSettings& s, const char* name, int& value)
{
    if (!s.contains(name))
        return false;
    bool ok = false;
    const int v = s.value(name).toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

void readBool(const QSettings& s, const char* name, QCheckBox* box)
{
    int v = 0;
    if (readInt(s, name, v))
        box->setChecked(v != 0);
}

// A control the tests and the accessibility tools find by name.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

ExportDialog::ExportDialog(const ExportSource& source, QWidget* parent)
    : QDialog(parent), m_source(source), m_templatePath(dataFilePath(QStringLiteral("map-template.html")))
{
    m_planPool.setMaxThreadCount(1);
    connect(&m_planWatcher, &QFutureWatcher<ExportDialogPlan>::finished, this, &ExportDialog::onPlanned);
    createControls();
    // Over the main window, where the run is shown while this dialog steps aside.
    m_progress = new ExportProgressDialog(parent ? parent : this);
    connect(m_progress, &QDialog::finished, this, &ExportDialog::onRunClosed);
}

ExportDialog::~ExportDialog()
{
    // A plan still going stops at its next check; the pool waits for it.
    if (m_planCancel)
        m_planCancel->cancel();
    m_planWatcher.disconnect(this);
    // A run still going is cancelled and waited for.
    delete m_progress;
    m_progress = nullptr;
}

void ExportDialog::createControls()
{
    setWindowTitle(QStringLiteral("Параметры экспорта тайлов Калвон.Карт"));
    // Two columns, the files and the tiles on the left, the points and the
    // page on the right, so that the dialog fits a 1366 x 768 screen.
    auto* root = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addSpacing(8);
    columns->addLayout(right, 1);
    root->addLayout(columns);

    // Tile folder and mask.
    m_tileOutputRow = new QHBoxLayout;
    m_tileOutputRow->addWidget(new QLabel(QStringLiteral("Каталог для сохранения тайлов")));
    left->addLayout(m_tileOutputRow);
    auto* folderRow = new QHBoxLayout;
    // Typed or pasted, or chosen with the button beside it.
    m_folderEdit = named(new QLineEdit, "tileFolderEdit");
    m_folderEdit->setMinimumWidth(300);
    m_folderButton = named(new QPushButton(QStringLiteral("...")), "tileFolderButton");
    m_folderButton->setFixedWidth(30);
    folderRow->addWidget(m_folderEdit);
    folderRow->addWidget(m_folderButton);
    left->addLayout(folderRow);

    left->addWidget(new QLabel(QStringLiteral("Маска имен файлов тайлов")));
    m_maskEdit = named(new QLineEdit(kMaskDefault), "maskEdit");
    left->addWidget(m_maskEdit);
    left->addWidget(wrappedLabel(
        QStringLiteral("В маске символы %z означают номер масштабного уровня, %x и %y - координаты тайла.")));

    auto* pageRow = new QHBoxLayout;
    m_pageBox = named(new QCheckBox(QStringLiteral("Формировать HTML-код карты в файле")), "pageBox");
    m_pageFileEdit = named(new QLineEdit(kPageDefault), "pageFileEdit");
    m_pageFileEdit->setEnabled(false);
    pageRow->addWidget(m_pageBox);
    pageRow->addWidget(m_pageFileEdit);
    left->addLayout(pageRow);

    // Zoom levels.
    auto* zoomGroup = new QGroupBox(QStringLiteral(" Масштабные уровни "));
    auto* zl = new QGridLayout(zoomGroup);
    zl->addWidget(wrappedLabel(QStringLiteral(
                      "Выберите максимальный масштаб для экспортируемых тайлов. На масштабном уровне, выбранном по "
                      "умолчанию, будет сохранена полная детализация изображения.")),
                  0, 0, 1, 2);
    zl->addWidget(new QLabel(QStringLiteral("Максимальный масштаб")), 1, 0);
    zl->addWidget(new QLabel(QStringLiteral("Количество уровней")), 1, 1);
    m_maxZoomBox = named(new QComboBox, "maxZoomBox");
    fillMaxZoomBox(kMaxZoomLevel);
    m_maxZoomBox->setCurrentIndex(-1);
    m_zoomCountBox = named(new QComboBox, "zoomCountBox");
    m_zoomCountBox->addItems(countZoomItems(20));
    m_zoomCountBox->setCurrentIndex(0);
    zl->addWidget(m_maxZoomBox, 2, 0);
    zl->addWidget(m_zoomCountBox, 2, 1);
    m_smoothBox = named(new QCheckBox(QStringLiteral("Сглаживание нижних уровней")), "smoothBox");
    m_smoothBox->setToolTip(QStringLiteral("Каждый пиксель нижнего уровня — среднее четырёх пикселей уровня выше; "
                                           "без сглаживания берётся один из них"));
    m_smoothBox->setChecked(true);
    zl->addWidget(m_smoothBox, 3, 0, 1, 2);
    left->addWidget(zoomGroup);

    // The tile grid.
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(new QLabel(QStringLiteral("Сетка тайлов")));
    m_gridBox = named(new QComboBox, "tileGridBox");
    m_gridBox->addItems(tileGridItems());
    m_gridBox->setCurrentIndex(tileGridIndex(TileGridKind::WorldMercator));
    gridRow->addWidget(m_gridBox, 1);
    left->addLayout(gridRow);

    // Tile format.
    auto* formatGroup = new QGroupBox(QStringLiteral(" Формат файлов тайлов "));
    auto* fl = new QVBoxLayout(formatGroup);
    m_jpegButton = named(new QRadioButton(QStringLiteral("JPEG (лучше подходит для фотоизображений)")), "jpegButton");
    m_pngButton = named(
        new QRadioButton(QStringLiteral("PNG (лучше подходит для отсканированных карт и векторных изображений)")),
        "pngButton");
    m_jpegButton->setChecked(true);
    fl->addWidget(m_jpegButton);
    fl->addWidget(m_pngButton);
    m_webpButton = named(new QRadioButton(QStringLiteral("WebP (файлы меньше при том же качестве, с прозрачностью)")),
                         "webpButton");
    fl->addWidget(m_webpButton);
    m_fillGroup = named(new QGroupBox(QStringLiteral(" Прозрачность изображения ")), "fillGroup");
    auto* cl = new QVBoxLayout(m_fillGroup);
    m_transparencyPanel = named(new QWidget, "transparencyPanel");
    auto* tl = new QHBoxLayout(m_transparencyPanel);
    tl->setContentsMargins(0, 0, 0, 0);
    m_transparencySlider = named(new QSlider(Qt::Horizontal), "transparencySlider");
    m_transparencySlider->setRange(0, 255);
    m_transparencySlider->setTickPosition(QSlider::NoTicks);
    tl->addWidget(new QLabel(QStringLiteral("Непрозрачное")));
    tl->addWidget(m_transparencySlider, 1);
    tl->addWidget(new QLabel(QStringLiteral("Прозрачное")));
    m_colorPanel = named(new QWidget, "colorPanel");
    auto* pl = new QHBoxLayout(m_colorPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("Пустые пиксели будут заполнены этим цветом ")));
    m_colorButton = named(new QPushButton(QStringLiteral("Выбрать...")), "colorButton");
    m_colorButton->setAutoDefault(false);
    pl->addWidget(m_colorButton);
    pl->addStretch(1);
    // One place for either panel, as tall as the taller: switching the format moves nothing.
    m_fillStack = new QStackedWidget;
    m_fillStack->addWidget(m_colorPanel);
    m_fillStack->addWidget(m_transparencyPanel);
    cl->addWidget(m_fillStack);
    fl->addWidget(m_fillGroup);
    m_skipEmptyBox = named(new QCheckBox(QStringLiteral("Не сохранять пустые тайлы")), "skipEmptyBox");
    m_skipEmptyBox->setToolTip(QStringLiteral("Тайлы, в которых нет ни одного видимого пикселя изображения, "
                                              "не записываются"));
    fl->addWidget(m_skipEmptyBox);
    left->addWidget(formatGroup);
    left->addStretch(1);
    setFillColor(kDefaultFillColor);

    // The points' coordinate system.
    auto* crsGroup = new QGroupBox(QStringLiteral(" Система координат точек привязки "));
    auto* sl = new QGridLayout(crsGroup);
    m_pointsCrsBox = named(new QComboBox, "pointsCrsBox");
    m_pointsCrsBox->addItems(pointsCrsChoices());
    m_epsgCodeEdit = named(new QLineEdit, "epsgCodeEdit");
    m_epsgCodeEdit->setPlaceholderText(QStringLiteral("код EPSG"));
    m_epsgCodeEdit->setValidator(new QIntValidator(1, 999999999, m_epsgCodeEdit));
    m_epsgCodeEdit->setMaximumWidth(110);
    m_pointsCrsNote = named(wrappedLabel(QString()), "pointsCrsNote");
    m_pointsCrsNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for the longest note, so that the groups below stay where they are.
    m_pointsCrsNote->setMinimumHeight(4 * m_pointsCrsNote->fontMetrics().lineSpacing());
    sl->addWidget(m_pointsCrsBox, 0, 0);
    sl->addWidget(m_epsgCodeEdit, 0, 1);
    sl->addWidget(m_pointsCrsNote, 1, 0, 1, 2);
    sl->setColumnStretch(0, 1);
    right->addWidget(crsGroup);

    // API key.
    auto* keyGroup = new QGroupBox(QLatin1Char(' ') + kApiKeyCaption + QLatin1Char(' '));
    auto* kl = new QVBoxLayout(keyGroup);
    kl->addWidget(wrappedLabel(QStringLiteral("Уникальный API-ключ, который будет включен в сгенерированный "
                                              "HTML-файл. Ключ можно получить по ссылке: ")));
    auto* keyLink = named(new LinkLabel(kApiKeyUrl, kApiKeyUrl), "apiKeyLink");
    keyLink->label()->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    kl->addWidget(keyLink);
    m_apiKeyEdit = named(new QLineEdit, "apiKeyEdit");
    m_apiKeyEdit->setEnabled(false);
    kl->addWidget(m_apiKeyEdit);
    // Said beside the field while the key holds a character a page cannot carry.
    m_apiKeyNote = named(wrappedLabel(msg::ApiKeyForbiddenChars), "apiKeyNote");
    m_apiKeyNote->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_apiKeyNote->setVisible(false);
    kl->addWidget(m_apiKeyNote);
    right->addWidget(keyGroup);

    // Layers.
    auto* layerGroup = new QGroupBox(QStringLiteral(" Слои карты "));
    auto* ll = new QGridLayout(layerGroup);
    ll->addWidget(new QLabel(QStringLiteral("Название слоя тайлов")), 0, 0);
    ll->addWidget(new QLabel(QStringLiteral("Слой-подложка под слоем тайлов")), 0, 1);
    m_layerTitleEdit = named(new QLineEdit(QStringLiteral("Мой слой")), "layerTitleEdit");
    m_layerTitleEdit->setEnabled(false);
    m_backgroundBox = named(new QComboBox, "backgroundBox");
    m_backgroundBox->addItems({QStringLiteral("Нет подложки"), QStringLiteral("Схема"), QStringLiteral("Спутник"),
                               QStringLiteral("Гибрид")});
    m_backgroundBox->setCurrentIndex(0);
    m_backgroundBox->setEnabled(false);
    ll->addWidget(m_layerTitleEdit, 1, 0);
    ll->addWidget(m_backgroundBox, 1, 1);
    ll->addWidget(new QLabel(QStringLiteral("Адрес тайлов своей подложки")), 2, 0, 1, 2);
    m_backgroundUrlEdit = named(new QLineEdit, "backgroundUrlEdit");
    m_backgroundUrlEdit->setPlaceholderText(QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png"));
    m_backgroundUrlEdit->setToolTip(QStringLiteral(
        "Тайлы подложки под слоем на странице: {z} — уровень, {x} и {y} — номер тайла, {key} — API-ключ. "
        "Тайлы должны быть в выбранной сетке"));
    m_backgroundUrlEdit->setEnabled(false);
    ll->addWidget(m_backgroundUrlEdit, 3, 0, 1, 2);
    // Said below the field while the address is one the page cannot use.
    m_backgroundUrlNote = named(wrappedLabel(msg::BackgroundUrlInvalid), "backgroundUrlNote");
    m_backgroundUrlNote->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_backgroundUrlNote->setVisible(false);
    ll->addWidget(m_backgroundUrlNote, 4, 0, 1, 2);
    right->addWidget(layerGroup);

    // Map controls.
    auto* controlGroup = new QGroupBox(QStringLiteral(" Элементы управления Калвон.Карт "));
    auto* il = new QGridLayout(controlGroup);
    il->addWidget(wrappedLabel(QStringLiteral("Выберите элементы управления для добавления в код карты")), 0, 0, 1, 2);
    m_typeControlBox = named(new QCheckBox(QStringLiteral("Выбор типа карты")), "typeControlBox");
    m_miniMapBox = named(new QCheckBox(QStringLiteral("Миникарта")), "miniMapBox");
    m_toolBarBox = named(new QCheckBox(QStringLiteral("Панель инструментов")), "toolBarBox");
    m_scrollZoomBox = named(new QCheckBox(QStringLiteral("Масштабирование колесом мыши")), "scrollZoomBox");
    m_scaleLineBox = named(new QCheckBox(QStringLiteral("Масштабный отрезок")), "scaleLineBox");
    QCheckBox* controls[] = {m_typeControlBox, m_miniMapBox, m_toolBarBox, m_scrollZoomBox, m_scaleLineBox};
    for (int i = 0; i < 5; ++i) {
        controls[i]->setEnabled(false);
        il->addWidget(controls[i], 1 + i / 2, i % 2);
    }
    right->addWidget(controlGroup);
    createTileOutputControls(m_tileOutputRow, right);
    right->addStretch(1);

    // Buttons.
    m_okButton = named(new QPushButton(QStringLiteral("&Готово")), "okButton");
    m_okButton->setDefault(true);
    m_cancelButton = named(new QPushButton(QStringLiteral("О&тмена")), "cancelButton");
    m_cancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    root->addLayout(buttons);

    connect(m_folderButton, &QPushButton::clicked, this, &ExportDialog::chooseFolder);
    connect(m_colorButton, &QPushButton::clicked, this, &ExportDialog::chooseColor);
    connect(m_pageBox, &QCheckBox::toggled, this, &ExportDialog::updatePageControls);
    connect(m_pageFileEdit, &QLineEdit::textChanged, this, &ExportDialog::updatePageControls);
    connect(m_maxZoomBox, &QComboBox::currentIndexChanged, this, &ExportDialog::updateZoomCounts);
    for (QRadioButton* b : {m_jpegButton, m_pngButton, m_webpButton})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                showFormatPanel();
        });
    connect(m_pointsCrsBox, &QComboBox::currentIndexChanged, this, &ExportDialog::updatePointsCrsControls);
    connect(m_epsgCodeEdit, &QLineEdit::textChanged, this, &ExportDialog::updatePointsCrsControls);
    connect(m_folderEdit, &QLineEdit::textChanged, this, &ExportDialog::updateGoButton);
    connect(m_apiKeyEdit, &QLineEdit::textChanged, this, &ExportDialog::updateApiKeyNote);
    connect(m_gridBox, &QComboBox::currentIndexChanged, this, &ExportDialog::onGridChosen);
    connect(m_backgroundUrlEdit, &QLineEdit::textChanged, this, &ExportDialog::updateBackgroundUrlNote);
    connect(m_okButton, &QPushButton::clicked, this, &ExportDialog::go);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    updateGoButton();
    updatePointsCrsControls();
}

void ExportDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_folderButton->setFocus();
    prepare();
}

void ExportDialog::prepare()
{
    // The engine reads every picture the window shows, palettes and all, from its own file.
    m_job.picturePath = m_source.fileName;
    // The source level follows from the points in the system they are given in.
    m_job.pointsCrs = storedPointsCrs();
    m_job.transformation = storedTransformation();
    // The levels and the size follow from the part of the picture that is
    // exported, exactly as tessaryx-tile plans the same job with its frame.
    m_job.frame = frameBoundsFromRect(m_source.frame.left(), m_source.frame.top(), m_source.frame.width(),
                                      m_source.frame.height(), m_source.imageSize.width(),
                                      m_source.imageSize.height());
    if (m_source.linking)
        m_job.points = m_source.points;
    {
        // The grid of the last run, before the plan that depends on it.
        const QSignalBlocker block(m_gridBox);
        m_gridBox->setCurrentIndex(tileGridIndex(tileGridFromStored(QSettings().value(kTileGrid).toInt())));
    }
    m_job.grid = chosenGrid();
    startPlan();
    loadSettings();
    if (!m_source.linking) {
        m_backgroundBox->setCurrentIndex(0);
        m_backgroundBox->setEnabled(false);
    }
    showFormatPanel();
}

void ExportDialog::startPlan()
{
    ExportJob probe = m_job;
    if (m_job.points.empty()) {
        // Without points every level is offered at once; only the picture
        // itself has to be readable, and at the deepest level any picture
        // fits in the world.
        probe.maxZoom = kMaxZoomLevel;
        m_maxZoomBox->setCurrentIndex(m_maxZoomBox->findData(kDefaultZoomLevel));
    } else {
        // The levels wait for the picture's detail.
        probe.maxZoom = -1;
        m_maxZoomBox->setEnabled(false);
        m_zoomCountBox->setEnabled(false);
    }
    // A plan reads the picture and checks and fits every point: off the window's thread.
    m_planning = true;
    m_planCancel = std::make_shared<CancelToken>();
    m_planWatcher.setFuture(QtConcurrent::run(&m_planPool, [probe, cancel = m_planCancel] {
        ExportDialogPlan plan;
        try {
            const CancelWatch watch(*cancel);
            const ExportPlan p = planExport(probe);
            if (!probe.points.empty())
                plan.sourceZoom = p.sourceZoom;
        } catch (...) {
            plan.error = errorMessage(std::current_exception());
        }
        return plan;
    }));
    updateGoButton();
}

TileGridKind ExportDialog::chosenGrid() const { return tileGridAt(m_gridBox->currentIndex()); }

void ExportDialog::onGridChosen()
{
    m_job.grid = chosenGrid();
    // Without points the picture is cut as it is: the grid changes no level.
    if (!m_shown || m_job.points.empty())
        return;
    if (m_planCancel)
        m_planCancel->cancel();  // the plan for the other grid is of no use now
    startPlan();
}

void ExportDialog::onPlanned()
{
    m_planning = false;
    const ExportDialogPlan plan = m_planWatcher.result();
    if (!plan.error.isEmpty() && m_plannedGrid && m_job.grid != *m_plannedGrid) {
        // The grid chosen cannot hold the points: said, and the grid whose
        // plan went through is back with its levels.
        Ui().showError(this, plan.error);
        m_job.grid = *m_plannedGrid;
        {
            const QSignalBlocker block(m_gridBox);
            m_gridBox->setCurrentIndex(tileGridIndex(*m_plannedGrid));
        }
        m_maxZoomBox->setEnabled(true);
        m_zoomCountBox->setEnabled(true);
        updateGoButton();
        emit planned();
        return;
    }
    if (!plan.error.isEmpty() && !m_plannedGrid && m_job.grid != TileGridKind::WorldMercator) {
        // The grid remembered from another picture cannot hold these points:
        // said, and the default grid planned instead, so the dialog stays
        // usable rather than closing for a choice the user could change.
        Ui().showError(this, plan.error);
        m_job.grid = TileGridKind::WorldMercator;
        {
            const QSignalBlocker block(m_gridBox);
            m_gridBox->setCurrentIndex(tileGridIndex(m_job.grid));
        }
        startPlan();
        return;
    }
    if (!plan.error.isEmpty()) {
        // No run is possible: the dialog closes; one the user closed meanwhile says nothing.
        if (!isVisible()) {
            emit planned();
            return;
        }
        Ui().showError(this, plan.error);
        reject();
        emit planned();
        return;
    }
    m_plannedGrid = m_job.grid;
    if (plan.sourceZoom != -1) {
        m_sourceZoom = plan.sourceZoom;
        m_job.maxZoom = plan.sourceZoom;
        {
            const QSignalBlocker block(m_maxZoomBox);
            fillMaxZoomBox(plan.sourceZoom - (tileSize() > kTileSize ? 1 : 0));
            m_maxZoomBox->setCurrentIndex(-1);
        }
        m_maxZoomBox->setCurrentIndex(0);
    }
    m_maxZoomBox->setEnabled(true);
    m_zoomCountBox->setEnabled(true);
    updateGoButton();
    emit planned();
}

void ExportDialog::updateZoomCounts()
{
    const int remembered = m_zoomCountBox->currentIndex();
    if (m_maxZoomBox->currentIndex() >= 0) {
        const int count = maxZoom() + 1;
        while (m_zoomCountBox->count() > count)
            m_zoomCountBox->removeItem(m_zoomCountBox->count() - 1);
        while (m_zoomCountBox->count() < count)
            m_zoomCountBox->addItem(QString::number(m_zoomCountBox->count() + 1));
    }
    m_zoomCountBox->setCurrentIndex(countZoomSelection(remembered, m_zoomCountBox->count()));
}

void ExportDialog::fillMaxZoomBox(int topLevel)
{
    // Each item carries its level; the text is only for the eye.
    m_maxZoomBox->clear();
    const QStringList& items = maxZoomItems();
    // A 512 tile's pixels are those of the level above its own: its size is that level's.
    const int shift = tileSize() > kTileSize ? 1 : 0;
    for (int level = std::clamp(topLevel, 0, kMaxZoomLevel - shift); level >= 0; --level)
        m_maxZoomBox->addItem(shift == 0 ? items[kMaxZoomLevel - level]
                                         : QString::number(level) + QStringLiteral(" - ") +
                                               items[kMaxZoomLevel - level - 1].section(QStringLiteral(" - "), 1),
                              level);
}

int ExportDialog::maxZoom() const
{
    return m_maxZoomBox->currentIndex() < 0 ? -1 : m_maxZoomBox->currentData().toInt();
}

void ExportDialog::showFormatPanel()
{
    updateTileOutputControls();
    if (m_jpegButton->isChecked()) {
        m_fillStack->setCurrentWidget(m_colorPanel);
        m_fillGroup->setTitle(QStringLiteral(" Цвет для заполнения пустот "));
    } else {
        m_fillStack->setCurrentWidget(m_transparencyPanel);
        m_fillGroup->setTitle(QStringLiteral(" Прозрачность изображения "));
    }
}

void ExportDialog::setFillColor(Rgb color)
{
    m_fillColor = color;
    const QColor face = toQColor(m_fillColor);
    m_colorButton->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                                     .arg(face.name(), buttonTextColor(m_fillColor).name()));
}

void ExportDialog::chooseColor()
{
    const std::optional<QColor> c = Ui().getColor(this, toQColor(m_lastDialogColor));
    if (!c || !c->isValid())
        return;
    m_lastDialogColor = rgbOf(*c);
    setFillColor(m_lastDialogColor);
}

void ExportDialog::chooseFolder()
{
    const QString dir =
        Ui().getExistingDirectory(this, QStringLiteral("Каталог для сохранения тайлов"), m_folderEdit->text().trimmed());
    if (!dir.isEmpty())
        m_folderEdit->setText(dir);
}

void ExportDialog::updatePageControls()
{
    // One file of tiles gets no page.
    const bool toFolder = tileOutput() == TileOutput::Folder;
    m_pageBox->setEnabled(toFolder);
    m_pageFileEdit->setEnabled(toFolder && m_pageBox->isChecked());
    const bool pageOptions = toFolder && m_pageBox->isChecked() && !m_pageFileEdit->text().trimmed().isEmpty();
    for (QWidget* w : std::initializer_list<QWidget*>{m_layerTitleEdit, m_apiKeyEdit, m_typeControlBox, m_miniMapBox,
                                                      m_toolBarBox, m_scrollZoomBox, m_scaleLineBox, m_backgroundBox})
        w->setEnabled(pageOptions);
    m_backgroundUrlEdit->setEnabled(pageOptions);
    updateApiKeyNote();
    updateBackgroundUrlNote();
}

QString ExportDialog::backgroundUrl() const { return m_backgroundUrlEdit->text().trimmed(); }

void ExportDialog::updateBackgroundUrlNote()
{
    m_backgroundUrlNote->setVisible(m_backgroundUrlEdit->isEnabled() && !isValidBackgroundUrl(backgroundUrl()));
}

void ExportDialog::updateApiKeyNote()
{
    m_apiKeyNote->setVisible(m_apiKeyEdit->isEnabled() && !isValidApiKey(apiKey()));
}

// Blanks copied along with the key belong to no key.
QString ExportDialog::apiKey() const { return m_apiKeyEdit->text().trimmed(); }

// A folder name of blanks is no folder; blanks around a pasted one are not part
// of it. The run waits for the plan, which offers its levels.
void ExportDialog::updateGoButton()
{
    m_okButton->setEnabled(!m_planning && !m_folderEdit->text().trimmed().isEmpty());
}

ExportJob ExportDialog::job() const
{
    ExportJob job = m_job;
    job.outputDir = m_folderEdit->text().trimmed();
    job.nameMask = m_maskEdit->text();
    const bool jpeg = m_jpegButton->isChecked();
    job.format = jpeg ? TileFormat::Jpeg : m_webpButton->isChecked() ? TileFormat::Webp : TileFormat::Png;
    job.maxZoom = maxZoom();
    job.levelCount = m_zoomCountBox->currentIndex() + 1;
    // JPEG tiles are never made transparent.
    job.transparency = jpeg ? 0 : m_transparencySlider->value();
    job.fillColor = m_fillColor;
    job.resampling = m_smoothBox->isChecked() ? LowerLevelResampling::Average : LowerLevelResampling::Nearest;
    job.skipEmpty = m_skipEmptyBox->isChecked();
    job.pointsCrs = chosenPointsCrs().value_or(PointsCrs());
    job.grid = chosenGrid();
    // Only the user's answer to the run's question replaces files.
    job.overwrite = false;
    job.page.reset();
    job.quality = m_qualitySpin->value();
    job.lossless = job.format == TileFormat::Webp && m_losslessBox->isChecked();
    job.tileSize = tileSize();
    job.output = tileOutput();
    if (job.output != TileOutput::Folder && !job.outputDir.isEmpty() && QFileInfo(job.outputDir).suffix().isEmpty())
        job.outputDir += job.output == TileOutput::MbTiles ? QStringLiteral(".mbtiles") : QStringLiteral(".gpkg");
    // A page name as typed, blanks and all: only an empty one means no page.
    const QString pageText = m_pageFileEdit->text();
    if (job.output == TileOutput::Folder && m_pageBox->isChecked() && !pageText.isEmpty()) {
        PageSettings page;
        page.path = pagePath(pageText, job.outputDir);
        page.templatePath = m_templatePath;
        page.title = m_layerTitleEdit->text();
        page.apiKey = apiKey();
        static const MapType layers[] = {MapType::None, MapType::Map, MapType::Satellite, MapType::Hybrid};
        const int layer = m_backgroundBox->currentIndex();
        page.background = layer < 0 || layer > 3 ? MapType::None : layers[layer];
        MapControls controls;
        const std::pair<QCheckBox*, MapControl> boxes[] = {
            {m_typeControlBox, MapControl::TypeControl}, {m_miniMapBox, MapControl::MiniMap},
            {m_toolBarBox, MapControl::ToolBar},         {m_scrollZoomBox, MapControl::ScrollZoom},
            {m_scaleLineBox, MapControl::ScaleLine}};
        for (const auto& [box, control] : boxes)
            if (box->isChecked())
                controls |= control;
        page.controls = controls;
        page.backgroundUrl = backgroundUrl();
        job.page = page;
    }
    return job;
}

void ExportDialog::loadSettings()
{
    QSettings s;
    // The points' system is read on its own: the grid's errors use it too.
    const PointsCrs crs = storedPointsCrs();
    {
        const QSignalBlocker block(m_pointsCrsBox);
        m_pointsCrsBox->setCurrentIndex(pointsCrsChoiceIndex(crs));
    }
    m_epsgCodeEdit->setText(crs.kind == PointsCrs::Kind::Epsg ? QString::number(crs.epsgCode) : QString());
    updatePointsCrsControls();

    const char* const names[] = {kDir,          kMask,        kHTML,         kHTMLfile,  kAPIkey,
                                 kFormat,       kTransparent, kLayer,        kColor,     kItemDir,
                                 kItemMiniMap,  kItemToolBar, kItemSelMouse, kItemScale, kSmoothLevels,
                                 kSkipEmpty,    kLevels};
    bool present = false;
    for (const char* n : names)
        present = present || s.contains(n);
    if (!present)
        return;

    m_folderEdit->setText(s.value(kDir).toString());
    m_maskEdit->setText(s.value(kMask).toString());
    int v = 0;
    if (readInt(s, kHTML, v))
        m_pageBox->setChecked(v != 0);
    m_pageFileEdit->setText(s.value(kHTMLfile).toString());
    if (m_pageFileEdit->text().isEmpty())
        m_pageFileEdit->setText(kPageDefault);
    if (m_source.layerName)
        m_layerTitleEdit->setText(*m_source.layerName);
    m_apiKeyEdit->setText(s.value(kAPIkey).toString());
    if (readInt(s, kFormat, v)) {
        if (v != 0)
            m_jpegButton->setChecked(true);
        else
            m_pngButton->setChecked(true);
    }
    if (readInt(s, kWebp, v) && v != 0)
        m_webpButton->setChecked(true);
    if (readInt(s, kQuality, v) && v >= 1 && v <= 100)
        m_qualitySpin->setValue(v);
    readBool(s, kLossless, m_losslessBox);
    if (readInt(s, kTileSizeKey, v))
        m_tileSizeBox->setCurrentIndex(v == 512 ? 1 : 0);
    if (readInt(s, kOutput, v) && v >= 0 && v < m_outputBox->count())
        m_outputBox->setCurrentIndex(v);
    if (readInt(s, kTransparent, v))
        m_transparencySlider->setValue(v);
    if (readInt(s, kLayer, v) && v >= 0 && v < m_backgroundBox->count())
        m_backgroundBox->setCurrentIndex(v);
    if (readInt(s, kColor, v)) {
        setFillColor(colorFromStored(uint32_t(v)));
        m_lastDialogColor = m_fillColor;
    }
    readBool(s, kItemDir, m_typeControlBox);
    readBool(s, kItemMiniMap, m_miniMapBox);
    readBool(s, kItemToolBar, m_toolBarBox);
    readBool(s, kItemSelMouse, m_scrollZoomBox);
    readBool(s, kItemScale, m_scaleLineBox);
    readBool(s, kSmoothLevels, m_smoothBox);
    readBool(s, kSkipEmpty, m_skipEmptyBox);
    // As many levels as last time, as far as the most detailed level allows.
    if (readInt(s, kLevels, v) && v >= 1)
        m_zoomCountBox->setCurrentIndex(countZoomSelection(v - 1, m_zoomCountBox->count()));
    m_backgroundUrlEdit->setText(s.value(kBackgroundUrl).toString());
}

void ExportDialog::saveSettings()
{
    QSettings s;
    s.setValue(kDir, m_folderEdit->text().trimmed());
    s.setValue(kMask, m_maskEdit->text());
    s.setValue(kHTML, int(m_pageBox->isChecked()));
    s.setValue(kHTMLfile, m_pageFileEdit->text());
    if (m_source.layerName)
        *m_source.layerName = m_layerTitleEdit->text();
    s.setValue(kAPIkey, apiKey());
    s.setValue(kLevels, m_zoomCountBox->currentIndex() + 1);
    s.setValue(kFormat, int(m_jpegButton->isChecked()));
    s.setValue(kTransparent, m_transparencySlider->value());
    if (m_source.linking)
        s.setValue(kLayer, m_backgroundBox->currentIndex());
    s.setValue(kColor, int(storedColor(m_fillColor)));
    s.setValue(kItemDir, int(m_typeControlBox->isChecked()));
    s.setValue(kItemMiniMap, int(m_miniMapBox->isChecked()));
    s.setValue(kItemToolBar, int(m_toolBarBox->isChecked()));
    s.setValue(kItemSelMouse, int(m_scrollZoomBox->isChecked()));
    s.setValue(kItemScale, int(m_scaleLineBox->isChecked()));
    s.setValue(kSmoothLevels, int(m_smoothBox->isChecked()));
    s.setValue(kSkipEmpty, int(m_skipEmptyBox->isChecked()));
    s.setValue(kWebp, int(m_webpButton->isChecked()));
    s.setValue(kQuality, m_qualitySpin->value());
    s.setValue(kLossless, int(m_losslessBox->isChecked()));
    s.setValue(kTileSizeKey, tileSize());
    s.setValue(kOutput, m_outputBox->currentIndex());
    // A code that is no number is not stored: the system stays as it was.
    if (const std::optional<PointsCrs> crs = chosenPointsCrs())
        storePointsCrs(*crs);
    s.setValue(kTileGrid, epsgCode(chosenGrid()));
    s.setValue(kBackgroundUrl, backgroundUrl());
    s.sync();
}

std::optional<PointsCrs> ExportDialog::chosenPointsCrs() const
{
    const auto kind = PointsCrs::Kind(std::clamp(m_pointsCrsBox->currentIndex(), 0, int(PointsCrs::Kind::Epsg)));
    if (kind != PointsCrs::Kind::Epsg)
        return PointsCrs{kind};
    bool ok = false;
    const int code = m_epsgCodeEdit->text().trimmed().toInt(&ok);
    if (!ok || code <= 0)
        return std::nullopt;
    return PointsCrs::epsg(code);
}

void ExportDialog::updatePointsCrsControls()
{
    const auto kind = PointsCrs::Kind(std::clamp(m_pointsCrsBox->currentIndex(), 0, int(PointsCrs::Kind::Epsg)));
    // Without "Привязка" there are no points to place.
    m_pointsCrsBox->setEnabled(m_source.linking);
    m_epsgCodeEdit->setEnabled(kind == PointsCrs::Kind::Epsg && m_source.linking);
    // What the choice means; for a code, which system it names or why it cannot be used.
    QString note;
    switch (kind) {
    case PointsCrs::Kind::AsTyped:
        note = QStringLiteral("Долгота и широта берутся как есть, без пересчёта из Пулково-1942 в WGS 84.");
        break;
    case PointsCrs::Kind::Pulkovo1942:
        note = QStringLiteral("EPSG:4284: долгота и широта пересчитываются в WGS 84 (в Москве это около 120 м).");
        break;
    case PointsCrs::Kind::Wgs84:
        note = QStringLiteral("EPSG:4326: координаты GPS и веб-карт.");
        break;
    case PointsCrs::Kind::Epsg:
        if (const std::optional<PointsCrs> crs = chosenPointsCrs()) {
            try {
                note = QStringLiteral("EPSG:%1 — %2").arg(crs->epsgCode).arg(describePointsCrs(*crs));
            } catch (const ExportError& e) {
                note = e.message();
            }
        } else {
            note = QStringLiteral("Введите код EPSG географической системы координат.");
        }
        break;
    }
    m_pointsCrsNote->setText(note);
}

bool ExportDialog::checkPointsCrs()
{
    if (!m_source.linking)
        return true;
    const QString caption = QStringLiteral("Система координат точек привязки");
    const std::optional<PointsCrs> crs = chosenPointsCrs();
    QString problem;
    if (!crs) {
        problem = QStringLiteral("Укажите код EPSG географической системы координат, в которой заданы долгота и "
                                 "широта точек привязки.");
    } else {
        try {
            describePointsCrs(*crs);
        } catch (const ExportError& e) {
            problem = e.message();
        }
    }
    if (problem.isEmpty())
        return true;
    Ui().showMessage(this, caption, problem, QMessageBox::Warning);
    m_epsgCodeEdit->setFocus();
    return false;
}

void ExportDialog::go()
{
    if (!m_okButton->isEnabled() || !m_progress)
        return;
    if (!validateTileNameMask(m_maskEdit->text())) {
        m_maskEdit->setFocus();
        return;
    }
    if (!checkPointsCrs())
        return;
    // A key the page cannot carry keeps the dialog open, and the user is told why.
    if (m_apiKeyEdit->isEnabled() && !isValidApiKey(apiKey())) {
        updateApiKeyNote();
        Ui().showMessage(this, kApiKeyCaption, msg::ApiKeyForbiddenChars, QMessageBox::Warning);
        m_apiKeyEdit->setFocus();
        return;
    }
    // So does a background address the page cannot use.
    if (m_backgroundUrlEdit->isEnabled() && !isValidBackgroundUrl(backgroundUrl())) {
        updateBackgroundUrlNote();
        Ui().showMessage(this, QStringLiteral("Адрес тайлов подложки"), msg::BackgroundUrlInvalid,
                         QMessageBox::Warning);
        m_backgroundUrlEdit->setFocus();
        return;
    }
    saveSettings();
    // The plan, the check of the names and the question about files of the
    // user's that carry them all come from the run, off the window's thread.
    ExportJob run = job();
    // A killed or crashed run of this same job left its tiles: they can stay.
    if (run.output == TileOutput::Folder && hasUnfinishedRun(run)) {
        const QMessageBox::StandardButton answer = Ui().ask(
            this, QStringLiteral("Экспорт тайлов"),
            QStringLiteral("Продолжить прерванный экспорт?\n\nВ папке %1 остались тайлы прерванного экспорта с теми же "
                           "параметрами. «Да» оставляет готовые тайлы и записывает остальные; «Нет» начинает экспорт "
                           "заново.")
                .arg(QDir::toNativeSeparators(run.outputDir)),
            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        run.resume = answer == QMessageBox::Yes;
    }
    // The run goes on in its progress dialog; the main window is usable meanwhile.
    hide();
    m_progress->start(run);
}

bool ExportDialog::isExporting() const { return m_progress && (m_progress->isRunning() || m_progress->isVisible()); }

void ExportDialog::onRunClosed()
{
    if (m_progress->isCancelled()) {
        // The settings stay for another try, unless the program is being closed.
        if (m_progress->closesAll())
            done(QDialog::Rejected);
        else
            show();
        return;
    }
    if (m_progress->hasFailed()) {
        // Back to the settings, which may be what has to change.
        show();
        Ui().showError(this, m_progress->errorMessage());
        return;
    }
    // Not deleted from inside its own signal.
    m_progress->deleteLater();
    m_progress = nullptr;
    accept();
}

void ExportDialog::createTileOutputControls(QHBoxLayout* folderLabelRow, QVBoxLayout* layout)
{
    // Where the tiles go, beside the folder's caption; their quality and size
    // in one row on the right, in the room the column has below its groups,
    // so that the dialog keeps fitting the screen.
    m_outputBox = named(new QComboBox, "outputBox");
    m_outputBox->addItems({QStringLiteral("в папку, каждый тайл в своем файле"),
                           QStringLiteral("в один файл GeoPackage (.gpkg), без страницы"),
                           QStringLiteral("в один файл MBTiles (.mbtiles, EPSG:3857), без страницы")});
    m_outputBox->setToolTip(QStringLiteral("Для одного файла страница не создается; в поле каталога укажите имя "
                                           "файла"));
    folderLabelRow->addStretch(1);
    folderLabelRow->addWidget(m_outputBox);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Качество JPEG и WebP")));
    m_qualitySpin = named(new QSpinBox, "qualitySpin");
    m_qualitySpin->setRange(1, 100);
    m_qualitySpin->setValue(kDefaultTileQuality);
    m_qualitySpin->setToolTip(QStringLiteral("От 1 до 100; для WebP без потерь не нужно"));
    row->addWidget(m_qualitySpin);
    m_losslessBox = named(new QCheckBox(QStringLiteral("WebP без потерь")), "losslessBox");
    m_losslessBox->setToolTip(QStringLiteral("Точные цвета; файлы больше, чем с потерями"));
    row->addWidget(m_losslessBox);
    row->addStretch(1);
    m_tileSizeBox = named(new QComboBox, "tileSizeBox");
    m_tileSizeBox->addItems({QStringLiteral("Тайлы 256 × 256"), QStringLiteral("Тайлы 512 × 512")});
    m_tileSizeBox->setToolTip(QStringLiteral("Тайлы 512 — для экранов высокой плотности: тайл 512 уровня z "
                                             "покрывает то же, что четыре тайла 256 уровня z + 1"));
    row->addWidget(m_tileSizeBox);
    layout->addLayout(row);

    connect(m_losslessBox, &QCheckBox::toggled, this, &ExportDialog::updateTileOutputControls);
    connect(m_tileSizeBox, &QComboBox::currentIndexChanged, this, &ExportDialog::updateLevelsForTileSize);
    connect(m_outputBox, &QComboBox::currentIndexChanged, this, [this] {
        updateTileOutputControls();
        updatePageControls();
    });
    updateTileOutputControls();
}

void ExportDialog::updateTileOutputControls()
{
    if (!m_webpButton)
        return;
    const bool webp = m_webpButton->isChecked();
    m_losslessBox->setEnabled(webp);
    m_qualitySpin->setEnabled(m_jpegButton->isChecked() || (webp && !m_losslessBox->isChecked()));
    // One file of tiles gets no page: the page box says why it is off.
    m_pageBox->setToolTip(tileOutput() == TileOutput::Folder
                              ? QString()
                              : QStringLiteral("Для одного файла страница не создается"));
}

void ExportDialog::updateLevelsForTileSize()
{
    // The same detail stays chosen: the list's first level is the picture's
    // detail for either size.
    const int index = m_maxZoomBox->currentIndex();
    const int top = (m_sourceZoom >= 0 ? m_sourceZoom : kMaxZoomLevel) - (tileSize() > kTileSize ? 1 : 0);
    {
        const QSignalBlocker block(m_maxZoomBox);
        fillMaxZoomBox(top);
        m_maxZoomBox->setCurrentIndex(-1);
    }
    m_maxZoomBox->setCurrentIndex(std::min(index, m_maxZoomBox->count() - 1));
}

int ExportDialog::tileSize() const
{
    return m_tileSizeBox && m_tileSizeBox->currentIndex() == 1 ? 512 : kTileSize;
}

TileOutput ExportDialog::tileOutput() const
{
    if (!m_outputBox)
        return TileOutput::Folder;
    static const TileOutput outputs[] = {TileOutput::Folder, TileOutput::GeoPackage, TileOutput::MbTiles};
    return outputs[std::clamp(m_outputBox->currentIndex(), 0, 2)];
}

}  // namespace tessaryx
