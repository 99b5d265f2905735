/*
 * Runs one tile export in a modal dialog. Execute binds the tiler's three progress callbacks and
 * enters exec; showEvent posts WM_GOEXPORT, so WMGoExport and Go start only after the dialog is
 * shown. Go copies the export form's settings into the tiler, so fexp must be set before Execute.
 * It then warps, writes the tiles and optionally writes an HTML page. Each callback processes
 * events and asks whether a pending cancel request is confirmed, and done() waits while FRunning
 * is set.
 */
#include "frmProgress.h"

#include "exportlogic.h"
#include "frmExport.h"
#include "tile_exporter.h"
#include "messages.h"
#include "text_files.h"
#include "uiservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <new>

using namespace tessaryx;

namespace {

const QString kPreparing = QStringLiteral("Подготовка изображения к преобразованию");
const QString kOpenCaption = QStringLiteral("Открыть");

// The local date-time in days, as the run counters keep it.
double NowDays() { return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0; }

// Exports give their own message, allocation failures get a fixed text, and any other exception
// shows its what() decoded as UTF-8.
QString ErrorText(const std::exception& e)
{
    if (auto* k = dynamic_cast<const ExportError*>(&e))
        return k->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return msg::OutOfMemory;
    return QString::fromUtf8(e.what());
}

}  // namespace

// Draws only the text, cut in the middle to fit the current width, so the full text stays in
// text().
void TPathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
}

// The bar runs from 0 to 1000. The "open" box stays hidden until a run has written a page.
TfProgress::TfProgress(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Экспорт тайлов"));
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    lbProgress = new TPathLabel(kPreparing);
    lbProgress->setFixedWidth(420);
    pbProgress = new QProgressBar;
    pbProgress->setRange(0, 1000);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    ltime = new QLabel;
    cbOpen = new QCheckBox(kOpenCaption);
    cbOpen->setChecked(true);
    cbOpen->hide();
    bOc = new QPushButton(QStringLiteral("Отмена"));
    root->addWidget(lbProgress);
    root->addWidget(pbProgress);
    root->addWidget(ltime);
    auto* row = new QHBoxLayout;
    row->addWidget(cbOpen);
    row->addStretch(1);
    row->addWidget(bOc);
    root->addLayout(row);
    connect(bOc, &QPushButton::clicked, this, &TfProgress::bOcClick);

    kvTiler = std::make_unique<TileExporter>();
    templatePath = QCoreApplication::applicationDirPath() + QStringLiteral("/map-template.html");
}

TfProgress::~TfProgress() = default;

// The flags are reset so the same dialog can run again. The copy-progress report goes to the
// preparing handler.
int TfProgress::Execute()
{
    escape = false;
    isescape = false;
    isfinish = false;
    FCloseRequested = false;
    kvTiler->onTileCreated = [this](TileExporter*, const QString& FileName, int, int, int, bool& doCancel) {
        kvTilerCreateTile(FileName, doCancel);
    };
    kvTiler->onWarpProgress = [this](TileExporter*, double Completed, bool& DoCancel) {
        kvTilerWarpProgress(Completed, DoCancel);
    };
    kvTiler->onCopyProgress = [this](TileExporter*, double Completed, bool& DoCancel) {
        kvTilerPrepareProgress(Completed, DoCancel);
    };
    return exec();
}

// Posting rather than calling lets the show finish and paint before the long run starts.
void TfProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WM_GOEXPORT)));
}

void TfProgress::customEvent(QEvent* event)
{
    if (event->type() == QEvent::Type(WM_GOEXPORT)) {
        WMGoExport();
        return;
    }
    QDialog::customEvent(event);
}

void TfProgress::done(int r)
{
    // The run is somewhere inside the tiler: the dialog closes once it returns.
    if (FRunning) {
        FCloseRequested = true;
        return;
    }
    QDialog::done(r);
}

// After an exception, FRunning is cleared before the error box so a close asked for during the run
// can finish here. If escape is still set once Go returns, the dialog closes without a report.
void TfProgress::WMGoExport()
{
    FRunning = true;
    try {
        Go();
    } catch (const std::exception& e) {
        // The run stops here with its last progress text; no report.
        FRunning = false;
        Ui().ShowError(this, ErrorText(e));
        if (FCloseRequested)
            done(QDialog::Rejected);
        return;
    }
    FRunning = false;
    if (escape) {
        done(QDialog::Rejected);
        return;
    }
    isfinish = true;
    bOc->setText(QStringLiteral("Готово"));
    const QString page = fexp->eHTMLfile->text();
    // The page link is offered only when the page option is on, its name isn't blank and the run
    // wasn't cancelled.
    if (fexp->cbHTML->isChecked() && !page.trimmed().isEmpty() && !isescape) {
        cbOpen->setText(OpenPageCaption(kOpenCaption, page));
        fnHTML = pagePath(page, fexp->eDir->text());
        cbOpen->show();
    }
    lbProgress->setText(FinalReportText(counttile));
    if (FCloseRequested)
        done(QDialog::Rejected);
}

void TfProgress::Go()
{
    TfExport& e = *fexp;
    const TExportSource& src = e.Source();

    // PNG is the default when neither radio button is checked.
    QString ext = QStringLiteral(".png");
    if (e.rbJPEG->isChecked()) {
        ext = tileExtension(TileFormat::Jpeg);
        kvTiler->setTileFormat(TileFormat::Jpeg);
    }
    if (e.rbPNG->isChecked()) {
        ext = tileExtension(TileFormat::Png);
        kvTiler->setTileFormat(TileFormat::Png);
    }
    const QString mask = e.eMaskfile->text();
    kvTiler->setTileNameTemplate(tileNameTemplateFor(e.eDir->text(), mask, ext));
    kvTiler->setMaxZoom(LevelOfZoomItem(e.cbMaxZoom->currentText()));
    // Combo index 0 means one zoom level.
    kvTiler->setZoomCount(e.cbCountZoom->currentIndex() + 1);
    // JPEG tiles always get transparency 0; otherwise the slider value is used.
    kvTiler->setTileTransparency(e.rbJPEG->isChecked() ? 0 : uint8_t(e.tbTransparent->value()));
    kvTiler->setFillColor(e.ColorB());
    kvTiler->setFrameBounds(FrameBoundsFromRect(src.frame.left(), src.frame.top(), src.frame.width(),
                                                src.frame.height(), src.imageSize.width(), src.imageSize.height()));
    // The tile counter and start time reset before warping, as the progress reports read them.
    e.tileNo = 0;
    e.starttime = NowDays();
    e.repaint();
    QCoreApplication::processEvents();

    if (kvTiler->warp()) {
        counttile = kvTiler->tileCount();
        kvTiler->execute();
    } else if (!isescape) {
        // Nobody cancelled, so the picture's pixels could not be copied: no tile
        // was written and the run must not end with a success report.
        throw ExportError(msg::CannotConvertToRGBA);
    }

    if (e.cbHTML->isChecked() && !e.eHTMLfile->text().isEmpty() && !isescape) {
        kvTiler->setHtmlTemplate(readTextFileLines(templatePath));
        kvTiler->setPageTitle(e.eName->text());
        kvTiler->setApiKey(e.eAPIkey->text());
        kvTiler->setPageTileNameTemplate(maskWithExtension(mask, ext));
        // Combo indices 0 to 3 map in order; any other index, or a tiler without control points,
        // gives MapType::None.
        static const MapType layers[] = {MapType::None, MapType::Map, MapType::Satellite, MapType::Hybrid};
        const int layer = e.cbLayer->currentIndex();
        kvTiler->setBackgroundMap(kvTiler->controlPoints().empty() || layer < 0 || layer > 3 ? MapType::None
                                                                                             : layers[layer]);
        MapControls controls;
        if (e.cbItemDir->isChecked())
            controls |= MapControl::TypeControl;
        if (e.cbItemMiniMap->isChecked())
            controls |= MapControl::MiniMap;
        if (e.cbItemToolBar->isChecked())
            controls |= MapControl::ToolBar;
        if (e.cbItemScalemouse->isChecked())
            controls |= MapControl::ScrollZoom;
        if (e.cbItemScaleSegment->isChecked())
            controls |= MapControl::ScaleLine;
        kvTiler->setMapControls(controls);
        kvTiler->saveHtmlToFile(pagePath(e.eHTMLfile->text(), e.eDir->text()));
    }
}

// Asks only while a request is pending and no cancel was confirmed yet. Answering No clears
// escape, so the next Esc or click asks again.
bool TfProgress::CancelConfirmed(bool& cancel)
{
    if (escape && !isescape) {
        if (Ui().Ask(this, QStringLiteral("Отмена"), QStringLiteral("Отменить операцию?"), QMessageBox::Question,
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            cancel = true;
            isescape = true;
            return true;
        }
        escape = false;
    }
    return false;
}

// Events are processed before and after the update, so the text is painted and key presses reach
// the dialog.
void TfProgress::kvTilerPrepareProgress(double Completed, bool& DoCancel)
{
    if (CancelConfirmed(DoCancel))
        return;
    QCoreApplication::processEvents();
    lbProgress->setText(QStringLiteral("%1 (%2%)").arg(kPreparing).arg(ProgressPercent(Completed)));
    QCoreApplication::processEvents();
}

void TfProgress::kvTilerWarpProgress(double Completed, bool& DoCancel)
{
    if (CancelConfirmed(DoCancel))
        return;
    QCoreApplication::processEvents();
    // The first warp report fixes counttime from the time elapsed since Go set starttime.
    if (fexp->counttime == 0)
        fexp->counttime = (NowDays() - fexp->starttime) * 1000;
    ltime->setText(RemainingTimeText(RemainingSeconds(fexp->counttime, Completed)));
    lbProgress->setText(QStringLiteral("Преобразование изображения (%1%)").arg(ProgressPercent(Completed)));
    pbProgress->setValue(WarpBarPosition(Completed));
    QCoreApplication::processEvents();
}

// Once cancelled, each later tile report keeps telling the tiler to stop.
void TfProgress::kvTilerCreateTile(const QString& FileName, bool& doCancel)
{
    if (isescape)
        doCancel = true;
    if (CancelConfirmed(doCancel))
        return;
    QCoreApplication::processEvents();
    ++fexp->tileNo;
    ltime->clear();
    lbProgress->setText(
        QStringLiteral("%1 (%2/%3)").arg(FileName, QString::number(fexp->tileNo), QString::number(counttile)));
    pbProgress->setValue(TileBarPosition(fexp->tileNo, counttile));
    QCoreApplication::processEvents();
}

// Esc never reaches QDialog's own reject: during a run it only raises a request for the next
// progress report, and after the finish it closes.
void TfProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        escape = true;
        if (isfinish)
            done(QDialog::Rejected);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// During a run the button only raises a cancel request, because done() waits for the tiler to
// return. After the finish it opens the written page when the box is shown and checked.
void TfProgress::bOcClick()
{
    escape = true;
    if (!cbOpen->isHidden() && cbOpen->isChecked())
        Ui().OpenUrl(QUrl::fromLocalFile(PageFileForUrl(fnHTML)));
    done(QDialog::Rejected);
}
