#include "export_progress_dialog.h"

#include "app_info.h"
#include "dialog_service.h"
#include "export_error.h"
#include "export_rules.h"
#include "export_runner.h"
#include "messages.h"
#include "path_label.h"
#include "tile_names.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <thread>

namespace tessaryx {

namespace {

const QString kPreparing = QStringLiteral("Подготовка изображения к преобразованию");
const QString kOpenCaption = QStringLiteral("Открыть");

// The local date-time in days, as the run's time estimate counts it.
double nowInDays() { return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0; }

// Hands the run's reports to the dialog's thread and waits until each is
// handled, so that a cancel confirmed at a report always reaches the run
// before it ends.
class QueuedSink : public ProgressSink {
public:
    QueuedSink(QObject* dialog, std::function<void(ExportStage, double)> progress,
               std::function<void(const QString&, int, int)> tile)
        : m_dialog(dialog), m_progress(std::move(progress)), m_tile(std::move(tile))
    {
    }
    void stageProgress(ExportStage stage, double completed) override
    {
        QMetaObject::invokeMethod(m_dialog, [f = m_progress, stage, completed] { f(stage, completed); },
                                  Qt::BlockingQueuedConnection);
    }
    void tileWritten(const QString& path, int, int, int, int written, int total) override
    {
        QMetaObject::invokeMethod(m_dialog, [f = m_tile, path, written, total] { f(path, written, total); },
                                  Qt::BlockingQueuedConnection);
    }

private:
    QObject* m_dialog;
    std::function<void(ExportStage, double)> m_progress;
    std::function<void(const QString&, int, int)> m_tile;
};

}  // namespace

ExportProgressDialog::ExportProgressDialog(QWidget* parent)
    : QDialog(parent), m_templatePath(dataFilePath(QStringLiteral("map-template.html")))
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
    // The run goes on: the dialog closes once it returns.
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
    ExportJob& job = m_job;
    job.format = s.jpeg ? TileFormat::Jpeg : TileFormat::Png;
    job.outputDir = s.tileFolder;
    job.nameMask = s.mask;
    job.maxZoom = s.maxZoom;
    job.levelCount = s.zoomCount;
    job.transparency = s.jpeg ? 0 : s.transparency;
    job.fillColor = s.fillColor;
    job.frame = frameBoundsFromRect(s.frame.left(), s.frame.top(), s.frame.width(), s.frame.height(),
                                    s.imageSize.width(), s.imageSize.height());
    job.page.reset();
    if (s.page && !s.pageFile.isEmpty()) {
        PageSettings page;
        page.path = pagePath(s.pageFile, s.tileFolder);
        page.templatePath = m_templatePath;
        page.title = s.layerTitle;
        page.apiKey = s.apiKey;
        static const MapType layers[] = {MapType::None, MapType::Map, MapType::Satellite, MapType::Hybrid};
        page.background = s.backgroundLayer < 0 || s.backgroundLayer > 3 ? MapType::None : layers[s.backgroundLayer];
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
        page.controls = controls;
        job.page = page;
    }
    m_tileNumber = 0;
    m_tileCount = 0;
    m_warpFraction = 0;
    m_startTime = nowInDays();

    // The run works on its own thread; this one keeps the dialog alive.
    CancelToken token;
    m_token = &token;
    QueuedSink sink(
        this, [this](ExportStage stage, double completed) { onProgress(stage, completed); },
        [this](const QString& fileName, int written, int total) { onTileWritten(fileName, written, total); });
    QEventLoop loop;
    ExportResult result;
    std::exception_ptr failure;
    const ExportJob runJob = job;
    std::thread worker([&] {
        try {
            result = runExport(runJob, sink, token);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    m_token = nullptr;
    if (failure)
        std::rethrow_exception(failure);
    m_tileCount = result.tilesWritten;
}

bool ExportProgressDialog::cancelConfirmed()
{
    if (!m_cancelRequested || m_cancelled || m_asking || !m_token)
        return m_cancelled;
    m_asking = true;
    m_token->pause();
    const bool yes = Ui().ask(this, QStringLiteral("Отмена"), QStringLiteral("Отменить операцию?"), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    m_asking = false;
    if (yes) {
        m_cancelled = true;
        m_token->cancel();
    } else {
        m_cancelRequested = false;
        m_token->resume();
    }
    return yes;
}

void ExportProgressDialog::updateBar()
{
    const int tiles = m_tileCount > 0 ? tileBarPosition(m_tileNumber, m_tileCount) - 500 : 0;
    m_progressBar->setValue(warpBarPosition(m_warpFraction) + tiles);
}

void ExportProgressDialog::onProgress(ExportStage stage, double completed)
{
    if (!m_token || cancelConfirmed())
        return;
    if (stage == ExportStage::Reading) {
        m_progressLabel->setText(QStringLiteral("%1 (%2%)").arg(kPreparing).arg(progressPercent(completed)));
    } else if (stage == ExportStage::Warping) {
        if (m_preparationTime == 0)
            m_preparationTime = (nowInDays() - m_startTime) * 1000;
        m_warpFraction = completed;
        m_timeLabel->setText(remainingTimeText(remainingSeconds(m_preparationTime, completed)));
        m_progressLabel->setText(QStringLiteral("Преобразование изображения (%1%)").arg(progressPercent(completed)));
        updateBar();
    }
}

void ExportProgressDialog::onTileWritten(const QString& fileName, int written, int total)
{
    if (!m_token || cancelConfirmed())
        return;
    m_tileNumber = written;
    m_tileCount = total;
    m_timeLabel->clear();
    m_progressLabel->setText(QStringLiteral("%1 (%2/%3)").arg(QDir::toNativeSeparators(fileName),
                                                          QString::number(written), QString::number(total)));
    updateBar();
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
