#include "export_progress_dialog.h"

#include "dialog_service.h"
#include "export_error.h"
#include "export_rules.h"
#include "messages.h"
#include "path_label.h"
#include "text_files.h"
#include "tile_exporter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaryx {

namespace {

const QString kPreparing = QStringLiteral("Подготовка изображения к преобразованию");
const QString kOpenCaption = QStringLiteral("Открыть");

// The local date-time in days, as the run's time estimate counts it.
double nowInDays() { return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0; }

}  // namespace

ExportProgressDialog::ExportProgressDialog(QWidget* parent)
    : QDialog(parent), m_exporter(std::make_unique<TileExporter>()),
      m_templatePath(QCoreApplication::applicationDirPath() + QStringLiteral("/map-template.html"))
{
    setWindowTitle(QStringLiteral("Экспорт тайлов"));
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    m_progressLabel = new PathLabel(kPreparing);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->setFixedWidth(420);
    m_progressBar = new QProgressBar;
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_timeLabel = new QLabel;
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_openPageBox = new QCheckBox(kOpenCaption);
    m_openPageBox->setObjectName(QStringLiteral("openPageBox"));
    m_openPageBox->setChecked(true);
    m_openPageBox->hide();
    m_button = new QPushButton(QStringLiteral("Отмена"));
    m_button->setObjectName(QStringLiteral("closeButton"));
    root->addWidget(m_progressLabel);
    root->addWidget(m_progressBar);
    root->addWidget(m_timeLabel);
    auto* row = new QHBoxLayout;
    row->addWidget(m_openPageBox);
    row->addStretch(1);
    row->addWidget(m_button);
    root->addLayout(row);
    connect(m_button, &QPushButton::clicked, this, &ExportProgressDialog::onButtonClicked);

    m_exporter->onTileCreated = [this](TileExporter*, const QString& fileName, int, int, int, bool& cancel) {
        onTileCreated(fileName, cancel);
    };
    m_exporter->onWarpProgress = [this](TileExporter*, double completed, bool& cancel) { onWarpProgress(completed, cancel); };
    m_exporter->onCopyProgress = [this](TileExporter*, double completed, bool& cancel) { onCopyProgress(completed, cancel); };
}

ExportProgressDialog::~ExportProgressDialog() = default;

int ExportProgressDialog::execute(const ExportSettings& settings)
{
    m_settings = settings;
    m_cancelRequested = false;
    m_cancelled = false;
    m_finished = false;
    m_closeRequested = false;
    m_timeLabel->clear();
    m_progressLabel->setText(kPreparing);
    m_progressBar->setValue(0);
    return exec();
}

void ExportProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is on screen before the long work begins.
    QMetaObject::invokeMethod(this, &ExportProgressDialog::run, Qt::QueuedConnection);
}

void ExportProgressDialog::done(int r)
{
    // The run is somewhere inside the exporter: the dialog closes once it returns.
    if (m_running) {
        m_closeRequested = true;
        return;
    }
    QDialog::done(r);
}

void ExportProgressDialog::run()
{
    m_running = true;
    try {
        exportTiles();
    } catch (...) {
        // The run stops here with its last progress text; no report.
        m_running = false;
        Ui().showError(this, errorMessage(std::current_exception()));
        if (m_closeRequested)
            done(QDialog::Rejected);
        return;
    }
    m_running = false;
    if (m_cancelRequested) {
        done(QDialog::Rejected);
        return;
    }
    m_finished = true;
    m_button->setText(QStringLiteral("Готово"));
    if (m_settings.page && !m_settings.pageFile.trimmed().isEmpty() && !m_cancelled) {
        m_openPageBox->setText(openPageCaption(kOpenCaption, m_settings.pageFile));
        m_pagePath = pagePath(m_settings.pageFile, m_settings.tileFolder);
        m_openPageBox->show();
    }
    m_progressLabel->setText(finalReportText(m_tileCount));
    if (m_closeRequested)
        done(QDialog::Rejected);
}

void ExportProgressDialog::exportTiles()
{
    const ExportSettings& s = m_settings;

    const TileFormat format = s.jpeg ? TileFormat::Jpeg : TileFormat::Png;
    const QString ext = tileExtension(format);
    m_exporter->setTileFormat(format);
    m_exporter->setTileNameTemplate(tileNameTemplateFor(s.tileFolder, s.mask, ext));
    m_exporter->setMaxZoom(s.maxZoom);
    m_exporter->setZoomCount(s.zoomCount);
    m_exporter->setTileTransparency(s.jpeg ? 0 : uint8_t(s.transparency));
    m_exporter->setFillColor(s.fillColor);
    m_exporter->setFrameBounds(frameBoundsFromRect(s.frame.left(), s.frame.top(), s.frame.width(), s.frame.height(),
                                                   s.imageSize.width(), s.imageSize.height()));
    m_tileNumber = 0;
    m_startTime = nowInDays();
    if (QWidget* settingsDialog = parentWidget())
        settingsDialog->repaint();
    QCoreApplication::processEvents();

    if (m_exporter->warp()) {
        m_tileCount = m_exporter->tileCount();
        m_exporter->execute();
    } else if (!m_cancelled) {
        // Nobody cancelled, so the picture's pixels could not be copied: no tile
        // was written and the run must not end with a success report.
        throw ExportError(msg::CannotConvertToRGBA);
    }

    if (s.page && !s.pageFile.isEmpty() && !m_cancelled) {
        m_exporter->setHtmlTemplate(readTextFileLines(m_templatePath));
        m_exporter->setPageTitle(s.layerTitle);
        m_exporter->setApiKey(s.apiKey);
        m_exporter->setPageTileNameTemplate(maskWithExtension(s.mask, ext));
        static const MapType layers[] = {MapType::None, MapType::Map, MapType::Satellite, MapType::Hybrid};
        const int layer = s.backgroundLayer;
        m_exporter->setBackgroundMap(m_exporter->controlPoints().empty() || layer < 0 || layer > 3 ? MapType::None
                                                                                                  : layers[layer]);
        MapControls controls;
        if (s.typeControl)
            controls |= MapControl::TypeControl;
        if (s.miniMap)
            controls |= MapControl::MiniMap;
        if (s.toolBar)
            controls |= MapControl::ToolBar;
        if (s.scrollZoom)
            controls |= MapControl::ScrollZoom;
        if (s.scaleLine)
            controls |= MapControl::ScaleLine;
        m_exporter->setMapControls(controls);
        m_exporter->saveHtmlToFile(pagePath(s.pageFile, s.tileFolder));
    }
}

bool ExportProgressDialog::cancelConfirmed(bool& cancel)
{
    if (m_cancelRequested && !m_cancelled) {
        if (Ui().ask(this, QStringLiteral("Отмена"), QStringLiteral("Отменить операцию?"), QMessageBox::Question,
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            cancel = true;
            m_cancelled = true;
            return true;
        }
        m_cancelRequested = false;
    }
    return false;
}

void ExportProgressDialog::onCopyProgress(double completed, bool& cancel)
{
    if (cancelConfirmed(cancel))
        return;
    QCoreApplication::processEvents();
    m_progressLabel->setText(QStringLiteral("%1 (%2%)").arg(kPreparing).arg(progressPercent(completed)));
    QCoreApplication::processEvents();
}

void ExportProgressDialog::onWarpProgress(double completed, bool& cancel)
{
    if (cancelConfirmed(cancel))
        return;
    QCoreApplication::processEvents();
    if (m_preparationTime == 0)
        m_preparationTime = (nowInDays() - m_startTime) * 1000;
    m_timeLabel->setText(remainingTimeText(remainingSeconds(m_preparationTime, completed)));
    m_progressLabel->setText(QStringLiteral("Преобразование изображения (%1%)").arg(progressPercent(completed)));
    m_progressBar->setValue(warpBarPosition(completed));
    QCoreApplication::processEvents();
}

void ExportProgressDialog::onTileCreated(const QString& fileName, bool& cancel)
{
    if (m_cancelled)
        cancel = true;
    if (cancelConfirmed(cancel))
        return;
    QCoreApplication::processEvents();
    ++m_tileNumber;
    m_timeLabel->clear();
    m_progressLabel->setText(
        QStringLiteral("%1 (%2/%3)").arg(fileName, QString::number(m_tileNumber), QString::number(m_tileCount)));
    m_progressBar->setValue(tileBarPosition(m_tileNumber, m_tileCount));
    QCoreApplication::processEvents();
}

void ExportProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        m_cancelRequested = true;
        if (m_finished)
            done(QDialog::Rejected);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ExportProgressDialog::onButtonClicked()
{
    m_cancelRequested = true;
    if (!m_openPageBox->isHidden() && m_openPageBox->isChecked())
        Ui().openUrl(QUrl::fromLocalFile(pageFileForUrl(m_pagePath)));
    done(QDialog::Rejected);
}

}  // namespace tessaryx
