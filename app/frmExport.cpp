/*
 * Builds and runs the settings dialog for a tile export. The constructor lays out the controls,
 * then FormCreate picks the file the tiler reads and creates the progress dialog, whose tiler
 * FormShow prepares on the first show. If the source format is not supported, that file is a
 * temporary RGBA PNG copy. The tiler's maximum zoom shapes the zoom lists, and stored settings are
 * loaded after that. On Готово the mask is checked, the settings are saved and the progress dialog
 * runs the export. The destructor deletes the progress dialog before it removes the temporary
 * copy.
 */
#include "frmExport.h"

#include "appinfo.h"
#include "exportlogic.h"
#include "frmProgress.h"
#include "gdal_setup.h"
#include "tile_exporter.h"
#include "uiservice.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <new>

using namespace tessaryx;

namespace {

const QString kMaskDefault = QStringLiteral("%z\\tile-%x-%y");
const QString kPageDefault = QStringLiteral("map.html");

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

// The label wraps, so long explanatory texts break into lines instead of widening the fixed-size
// layout.
QLabel* WrappedLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// An integer value when it is there and readable; the caller keeps its state otherwise.
bool ReadInt(const QSettings& s, const char* name, int& value)
{
    // A missing name returns false and leaves value untouched.
    if (!s.contains(name))
        return false;
    bool ok = false;
    const int v = s.value(name).toInt(&ok);
    // A value that is present but does not read as an integer also returns false and leaves value
    // unchanged.
    if (ok)
        value = v;
    return ok;
}

void ReadBool(const QSettings& s, const char* name, QCheckBox* box)
{
    // Any non-zero stored value checks the box. A missing or unreadable value leaves the box as it
    // was.
    int v = 0;
    if (ReadInt(s, name, v))
        box->setChecked(v != 0);
}

QString ErrorText(const std::exception& e)
{
    // ExportError carries its own message for the user. bad_alloc gets a fixed text, and any other
    // exception falls back to what().
    if (auto* k = dynamic_cast<const ExportError*>(&e))
        return k->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Недостаточно памяти");
    return QString::fromUtf8(e.what());
}

}  // namespace

TfExport::TfExport(const TExportSource& source, QWidget* parent) : QDialog(parent), FSource(source)
{
    CreateControls();
    FormCreate();
}

TfExport::~TfExport()
{
    // The progress dialog and its tiler go first, so the tiler no longer holds the copy.
    delete frm_progress;
    frm_progress = nullptr;
    // StubName is set only when NewFileName made a temporary copy. The copy is removed only after
    // the tiler above has been deleted.
    if (!StubName.isEmpty() && QFile::exists(StubName))
        QFile::remove(StubName);
}

void TfExport::CreateControls()
{
    setWindowTitle(QStringLiteral("Параметры экспорта тайлов Калвон.Карт"));
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Tile directory and mask.
    root->addWidget(new QLabel(QStringLiteral("Каталог для сохранения тайлов")));
    auto* dirRow = new QHBoxLayout;
    eDir = new QLineEdit;
    // The field is read-only, so the directory comes only from the picker in bDirClick.
    // updateActions enables Готово only while this field is not empty.
    eDir->setReadOnly(true);
    eDir->setMinimumWidth(380);
    bDir = new QPushButton(QStringLiteral("..."));
    bDir->setFixedWidth(30);
    dirRow->addWidget(eDir);
    dirRow->addWidget(bDir);
    root->addLayout(dirRow);

    root->addWidget(new QLabel(QStringLiteral("Маска имен файлов тайлов")));
    eMaskfile = new QLineEdit(kMaskDefault);
    root->addWidget(eMaskfile);
    root->addWidget(WrappedLabel(
        QStringLiteral("В маске символы %z означают номер масштабного уровня, %x и %y - координаты тайла.")));

    auto* htmlRow = new QHBoxLayout;
    cbHTML = new QCheckBox(QStringLiteral("Формировать HTML-код карты в файле"));
    eHTMLfile = new QLineEdit(kPageDefault);
    eHTMLfile->setEnabled(false);
    htmlRow->addWidget(cbHTML);
    htmlRow->addWidget(eHTMLfile);
    root->addLayout(htmlRow);

    // Zoom levels.
    auto* gbZoom = new QGroupBox(QStringLiteral(" Масштабные уровни "));
    auto* zl = new QGridLayout(gbZoom);
    zl->addWidget(WrappedLabel(QStringLiteral(
                      "Выберите максимальный масштаб для экспортируемых тайлов. На масштабном уровне, выбранном по "
                      "умолчанию, будет сохранена полная детализация изображения.")),
                  0, 0, 1, 2);
    zl->addWidget(new QLabel(QStringLiteral("Максимальный масштаб")), 1, 0);
    zl->addWidget(new QLabel(QStringLiteral("Количество уровней")), 1, 1);
    cbMaxZoom = new QComboBox;
    cbMaxZoom->addItems(MaxZoomItems());
    // There is no selection until FormShow knows the tiler's maximum zoom; it then selects the
    // first level or the default item.
    cbMaxZoom->setCurrentIndex(-1);
    cbCountZoom = new QComboBox;
    // The list starts with the counts for level 20, that is "1" to "21". cbMaxZoomPropertiesChange
    // trims or extends it to the chosen level plus one.
    cbCountZoom->addItems(CountZoomItems(20));
    cbCountZoom->setCurrentIndex(0);
    zl->addWidget(cbMaxZoom, 2, 0);
    zl->addWidget(cbCountZoom, 2, 1);
    root->addWidget(gbZoom);

    // Tile format.
    auto* gbFormat = new QGroupBox(QStringLiteral(" Формат файлов тайлов "));
    auto* fl = new QVBoxLayout(gbFormat);
    rbJPEG = new QRadioButton(QStringLiteral("JPEG (лучше подходит для фотоизображений)"));
    rbPNG = new QRadioButton(QStringLiteral("PNG (лучше подходит для отсканированных карт и векторных изображений)"));
    rbJPEG->setChecked(true);
    fl->addWidget(rbJPEG);
    fl->addWidget(rbPNG);
    gbColorTransp = new QGroupBox(QStringLiteral(" Прозрачность изображения "));
    auto* cl = new QVBoxLayout(gbColorTransp);
    pTransp = new QWidget;
    auto* tl = new QHBoxLayout(pTransp);
    tl->setContentsMargins(0, 0, 0, 0);
    tbTransparent = new QSlider(Qt::Horizontal);
    tbTransparent->setRange(0, 255);
    tbTransparent->setTickPosition(QSlider::NoTicks);
    tl->addWidget(new QLabel(QStringLiteral("Непрозрачное")));
    tl->addWidget(tbTransparent, 1);
    tl->addWidget(new QLabel(QStringLiteral("Прозрачное")));
    pColor = new QWidget;
    auto* pl = new QHBoxLayout(pColor);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QStringLiteral("Пустые пиксели будут заполнены этим цветом ")));
    bColor = new QPushButton(QStringLiteral("Выбрать..."));
    bColor->setAutoDefault(false);
    pl->addWidget(bColor);
    pl->addStretch(1);
    // ShowPanel decides which panel is visible: the colour panel for JPEG, the transparency slider
    // for PNG.
    pColor->hide();
    cl->addWidget(pTransp);
    cl->addWidget(pColor);
    fl->addWidget(gbColorTransp);
    root->addWidget(gbFormat);
    // The fill starts as black (0 in the 0x00BBGGRR form); LoadParam may replace it.
    ChangeColorB(0);

    // API key.
    auto* gbKey = new QGroupBox(QStringLiteral(" API-ключ Калвон.Карт "));
    auto* kl = new QVBoxLayout(gbKey);
    kl->addWidget(WrappedLabel(QStringLiteral("Уникальный API-ключ, который будет включен в сгенерированный "
                                              "HTML-файл. Ключ можно получить по ссылке: ")));
    Label12 = new QLabel(kApiKeyUrl);
    Label12->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    Label12->setCursor(Qt::PointingHandCursor);
    // eventFilter turns a left click on this label into Label12Click.
    Label12->installEventFilter(this);
    kl->addWidget(Label12);
    eAPIkey = new QLineEdit;
    eAPIkey->setEnabled(false);
    kl->addWidget(eAPIkey);
    root->addWidget(gbKey);

    // Layers.
    auto* gbLayers = new QGroupBox(QStringLiteral(" Слои карты "));
    auto* ll = new QGridLayout(gbLayers);
    ll->addWidget(new QLabel(QStringLiteral("Название слоя тайлов")), 0, 0);
    ll->addWidget(new QLabel(QStringLiteral("Слой-подложка под слоем тайлов")), 0, 1);
    eName = new QLineEdit(QStringLiteral("Мой слой"));
    eName->setEnabled(false);
    cbLayer = new QComboBox;
    cbLayer->addItems({QStringLiteral("Нет подложки"), QStringLiteral("Схема"), QStringLiteral("Спутник"),
                       QStringLiteral("Гибрид")});
    cbLayer->setCurrentIndex(0);
    cbLayer->setEnabled(false);
    ll->addWidget(eName, 1, 0);
    ll->addWidget(cbLayer, 1, 1);
    root->addWidget(gbLayers);

    // Map controls.
    auto* gbItems = new QGroupBox(QStringLiteral(" Элементы управления Калвон.Карт "));
    auto* il = new QGridLayout(gbItems);
    il->addWidget(WrappedLabel(QStringLiteral("Выберите элементы управления для добавления в код карты")), 0, 0, 1, 2);
    cbItemDir = new QCheckBox(QStringLiteral("Выбор типа карты"));
    cbItemMiniMap = new QCheckBox(QStringLiteral("Миникарта"));
    cbItemToolBar = new QCheckBox(QStringLiteral("Панель инструментов"));
    cbItemScalemouse = new QCheckBox(QStringLiteral("Масштабирование колесом мыши"));
    cbItemScaleSegment = new QCheckBox(QStringLiteral("Масштабный отрезок"));
    QCheckBox* items[] = {cbItemDir, cbItemMiniMap, cbItemToolBar, cbItemScalemouse, cbItemScaleSegment};
    // The boxes go two per row below the caption: item i goes to row 1 + i / 2, column i % 2. For
    // example, the fifth box (i = 4) goes to row 3, column 0.
    for (int i = 0; i < 5; ++i) {
        // They stay disabled until cbHTMLClick enables the page options.
        items[i]->setEnabled(false);
        il->addWidget(items[i], 1 + i / 2, i % 2);
    }
    root->addWidget(gbItems);

    // Buttons.
    aGo = new QAction(QStringLiteral("&Готово"), this);
    bOK = new QPushButton(aGo->text());
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("О&тмена"));
    bCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    root->addLayout(buttons);

    connect(bDir, &QPushButton::clicked, this, &TfExport::bDirClick);
    connect(bColor, &QPushButton::clicked, this, &TfExport::bColorClick);
    connect(cbHTML, &QCheckBox::toggled, this, &TfExport::cbHTMLClick);
    connect(eHTMLfile, &QLineEdit::textChanged, this, &TfExport::cbHTMLClick);
    connect(cbMaxZoom, &QComboBox::currentIndexChanged, this, &TfExport::cbMaxZoomPropertiesChange);
    connect(rbJPEG, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowPanel();
    });
    connect(rbPNG, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ShowPanel();
    });
    connect(eDir, &QLineEdit::textChanged, this, &TfExport::updateActions);
    // The button mirrors the action's enabled state, so updateActions controls both.
    connect(aGo, &QAction::changed, this, [this] { bOK->setEnabled(aGo->isEnabled()); });
    connect(aGo, &QAction::triggered, this, &TfExport::aGoExecute);
    // The button only triggers the action, so aGoExecute is reached from one path.
    connect(bOK, &QPushButton::clicked, aGo, &QAction::trigger);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // This sets the starting state: Готово is disabled while no directory is chosen.
    updateActions();
}

void TfExport::FormCreate()
{
    // A supported file is read directly. Otherwise truefn becomes the temporary copy's name, or
    // empty when no temporary file could be made.
    if (isSupportedImageFile(FSource.fileName))
        truefn = FSource.fileName;
    else
        NewFileName();
    // The progress dialog is created here, so FormShow can prepare its tiler before any run. fexp
    // points back to this dialog.
    frm_progress = new TfProgress(this);
    frm_progress->fexp = this;
    counttime = 0;
}

void TfExport::NewFileName()
{
    // The tiler cannot read this file (a paletted PNG or a GIF, say): it reads
    // an RGBA PNG of the picture as the window shows it instead.
    QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    // The file stays on disk after tmp goes out of scope; the destructor removes it.
    tmp.setAutoRemove(false);
    if (tmp.open()) {
        StubName = tmp.fileName();
        tmp.close();
    }
    truefn = StubName;
    // With no temporary file there is nothing to write, and truefn is left empty.
    if (StubName.isEmpty())
        return;
    // The image is converted to RGBA8888 so the copy is an RGBA PNG. A source without a picture
    // callback writes an empty image.
    const QImage picture = FSource.picture ? FSource.picture().convertToFormat(QImage::Format_RGBA8888) : QImage();
    QImageWriter writer(StubName, "png");
    // Compression 0 trades file size for writing time on this temporary copy.
    writer.setCompression(0);
    writer.setQuality(100);
    // A copy that could not be written makes the tiler's opening fail with its own message.
    writer.write(picture);
}

void TfExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs on the first show only. Later shows just call the base handler.
    if (FShown)
        return;
    FShown = true;
    bDir->setFocus();
    FormShow();
}

void TfExport::FormShow()
{
    // The tiler belongs to the progress dialog. It gets the file and the points and is prepared
    // here, before any zoom list is filled.
    TileExporter* tiler = frm_progress->kvTiler.get();
    tiler->setFileName(truefn);
    try {
        if (FSource.linking) {
            std::vector<ControlPoint> points;
            for (const TExportPoint& p : FSource.points)
                points.push_back({int(points.size()) + 1, p.imgx, p.imgy, p.geox, p.geoy});
            tiler->setControlPoints(std::move(points));
        }
        tiler->prepare();
        const int maxZoom = tiler->maxZoom();
        // A result of -1 means the tiler reported no maximum zoom. The default item, meant for
        // pictures without control points, is selected then.
        if (maxZoom != -1) {
            const QStringList items = CutZoomItems(MaxZoomItems(), maxZoom);
            {
                // Signals are blocked while the list is rebuilt. Index 0 is then set outside the
                // block, so currentIndexChanged fires once and the count list follows the new top
                // level.
                const QSignalBlocker block(cbMaxZoom);
                cbMaxZoom->clear();
                cbMaxZoom->addItems(items);
                cbMaxZoom->setCurrentIndex(-1);
            }
            cbMaxZoom->setCurrentIndex(0);
        } else {
            cbMaxZoom->setCurrentIndex(kDefaultZoomIndex);
        }
    } catch (const std::exception& e) {
        // After an error, the close is posted and handled once showEvent has returned, rather than
        // rejecting from inside the show.
        Ui().ShowMessage(this, QString(), ErrorText(e), QMessageBox::Critical);
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_CLOSEEXPORT)));
    }
    // Settings are still loaded after a failure; the posted close comes later.
    LoadParam();
    // Without linking, the background layer is forced to none and disabled, overriding what
    // LoadParam set.
    if (!FSource.linking) {
        cbLayer->setCurrentIndex(0);
        cbLayer->setEnabled(false);
    }
    ShowPanel();
}

bool TfExport::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the link label is consumed; every other event passes through
    // as usual.
    if (watched == Label12 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label12Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfExport::customEvent(QEvent* event)
{
    // This is the close that FormShow posts after a failed preparation.
    if (event->type() == QEvent::Type(WM_CLOSEEXPORT)) {
        reject();
        return;
    }
    QDialog::customEvent(event);
}

void TfExport::cbMaxZoomPropertiesChange()
{
    const int remembered = cbCountZoom->currentIndex();
    if (cbMaxZoom->currentIndex() >= 0) {
        // The count list gets the level plus one items. For example, a level-17 item gives counts
        // 1 to 18. An item with no level gives 0 and empties the list.
        const int count = LevelOfZoomItem(cbMaxZoom->currentText()) + 1;
        while (cbCountZoom->count() > count)
            cbCountZoom->removeItem(cbCountZoom->count() - 1);
        while (cbCountZoom->count() < count)
            cbCountZoom->addItem(QString::number(cbCountZoom->count() + 1));
    }
    // The remembered count is kept while it is still in range; otherwise the last item is
    // selected.
    cbCountZoom->setCurrentIndex(CountZoomSelection(remembered, cbCountZoom->count()));
}

void TfExport::ShowPanel()
{
    if (rbJPEG->isChecked()) {
        pColor->show();
        pTransp->hide();
        gbColorTransp->setTitle(QStringLiteral(" Цвет для заполнения пустот "));
    } else {
        pColor->hide();
        pTransp->show();
        gbColorTransp->setTitle(QStringLiteral(" Прозрачность изображения "));
    }
}

QColor TfExport::ColorBText() const { return ButtonTextColor(FColor); }

void TfExport::ChangeColorB(uint32_t c)
{
    // Only the low 24 bits, the three colour bytes, are kept.
    FColor = c & 0xFFFFFF;
    const QColor face = BGRToColor(FColor);
    // The face shows the colour. The text colour comes from ButtonTextColor, which gives black on
    // faces whose three bytes average above 127.
    bColor->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                              .arg(face.name(), ButtonTextColor(FColor).name()));
}

void TfExport::bColorClick()
{
    // The colour dialog opens on the last colour chosen in it, which may differ from the button's
    // colour loaded from settings.
    const std::optional<QColor> c = Ui().GetColor(this, BGRToColor(FLastDialogColor));
    if (!c || !c->isValid())
        return;
    // The colour is stored in the 0x00BBGGRR form used by the settings and the button.
    FLastDialogColor = ColorToBGR(*c);
    ChangeColorB(FLastDialogColor);
}

void TfExport::bDirClick()
{
    const QString dir = Ui().GetExistingDirectory(this, QStringLiteral("Каталог для сохранения тайлов"), eDir->text());
    // A cancelled picker returns an empty string and keeps the current directory.
    if (!dir.isEmpty())
        eDir->setText(dir);
}

void TfExport::cbHTMLClick()
{
    // This runs on both toggling and typing. The page options stay enabled only while the box is
    // checked and the file name is not blank.
    eHTMLfile->setEnabled(cbHTML->isChecked());
    const bool pageOptions = cbHTML->isChecked() && !eHTMLfile->text().trimmed().isEmpty();
    for (QWidget* w : std::initializer_list<QWidget*>{eName, eAPIkey, cbItemDir, cbItemMiniMap, cbItemToolBar,
                                                      cbItemScalemouse, cbItemScaleSegment, cbLayer})
        w->setEnabled(pageOptions);
}

void TfExport::Label12Click() { Ui().OpenUrl(QUrl(kApiKeyUrl)); }

void TfExport::updateActions() { aGo->setEnabled(!eDir->text().isEmpty()); }

void TfExport::LoadParam()
{
    QSettings s;
    const char* const names[] = {kDir,    kMask,       kHTML,       kHTMLfile,    kAPIkey,      kFormat,
                                 kTransparent, kLayer, kColor, kItemDir, kItemMiniMap, kItemToolBar,
                                 kItemSelMouse, kItemScale};
    // If none of the names has been stored, the defaults from CreateControls stay. Once any is
    // present, the text fields are read even when their own value is missing, which gives empty
    // text.
    bool present = false;
    for (const char* n : names)
        present = present || s.contains(n);
    if (!present)
        return;

    eDir->setText(s.value(kDir).toString());
    eMaskfile->setText(s.value(kMask).toString());
    int v = 0;
    if (ReadInt(s, kHTML, v))
        cbHTML->setChecked(v != 0);
    eHTMLfile->setText(s.value(kHTMLfile).toString());
    // A blank page name falls back to map.html.
    if (eHTMLfile->text().isEmpty())
        eHTMLfile->setText(kPageDefault);
    // The layer title comes from the caller, not from the settings.
    if (FSource.namelayer)
        eName->setText(*FSource.namelayer);
    eAPIkey->setText(s.value(kAPIkey).toString());
    if (ReadInt(s, kFormat, v)) {
        // A stored non-zero value means JPEG and 0 means PNG, matching SaveParam.
        if (v != 0)
            rbJPEG->setChecked(true);
        else
            rbPNG->setChecked(true);
    }
    if (ReadInt(s, kTransparent, v))
        tbTransparent->setValue(v);
    // Layer indexes outside the list are ignored.
    if (ReadInt(s, kLayer, v) && v >= 0 && v < cbLayer->count())
        cbLayer->setCurrentIndex(v);
    // ChangeColorB keeps only the low 24 bits of the stored value.
    if (ReadInt(s, kColor, v))
        ChangeColorB(uint32_t(v));
    ReadBool(s, kItemDir, cbItemDir);
    ReadBool(s, kItemMiniMap, cbItemMiniMap);
    ReadBool(s, kItemToolBar, cbItemToolBar);
    ReadBool(s, kItemSelMouse, cbItemScalemouse);
    ReadBool(s, kItemScale, cbItemScaleSegment);
}

void TfExport::SaveParam()
{
    QSettings s;
    s.setValue(kDir, eDir->text());
    s.setValue(kMask, eMaskfile->text());
    s.setValue(kHTML, int(cbHTML->isChecked()));
    s.setValue(kHTMLfile, eHTMLfile->text());
    // The layer title goes back to the caller, not into the settings.
    if (FSource.namelayer)
        *FSource.namelayer = eName->text();
    s.setValue(kAPIkey, eAPIkey->text());
    s.setValue(kFormat, int(rbJPEG->isChecked()));
    s.setValue(kTransparent, tbTransparent->value());
    // The layer is stored only with linking. A run without linking, where the box is forced to
    // none, leaves the stored choice as it was.
    if (FSource.linking)
        s.setValue(kLayer, cbLayer->currentIndex());
    s.setValue(kColor, int(FColor));
    s.setValue(kItemDir, int(cbItemDir->isChecked()));
    s.setValue(kItemMiniMap, int(cbItemMiniMap->isChecked()));
    s.setValue(kItemToolBar, int(cbItemToolBar->isChecked()));
    s.setValue(kItemSelMouse, int(cbItemScalemouse->isChecked()));
    s.setValue(kItemScale, int(cbItemScaleSegment->isChecked()));
    // sync writes the values out before the run starts.
    s.sync();
}

void TfExport::aGoExecute()
{
    // This guards a trigger that comes while the action is disabled, or after a finished run has
    // deleted the progress dialog.
    if (!aGo->isEnabled() || !frm_progress)
        return;
    // A bad mask stops here with focus on the mask field, before anything is saved.
    if (!ValidateTileNameMask(eMaskfile->text())) {
        eMaskfile->setFocus();
        return;
    }
    SaveParam();
    // The progress labels are reset before each Execute, so a repeated run starts from a clean
    // display.
    frm_progress->ltime->clear();
    frm_progress->lbProgress->setText(QStringLiteral("Подготовка изображения к преобразованию"));
    frm_progress->pbProgress->setValue(0);
    frm_progress->Execute();
    // While frm_progress's isescape is true this dialog stays open with its progress dialog.
    // Otherwise the progress dialog is deleted and this dialog accepts.
    if (!frm_progress->isescape) {
        delete frm_progress;
        frm_progress = nullptr;
        accept();
    }
}
