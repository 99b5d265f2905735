/*
 * Drives one export run from the window's thread. execute resets all state, starts the
 * ExportWorker and runs a local event loop until the dialog finishes. The worker's signals feed
 * onProgress, onFinished and onFailed, and a one-second timer refreshes the remaining-time label
 * between reports. Every cancel path goes through requestCancel, which pauses the run while the
 * question is open. Any end that arrives meanwhile is held in m_pendingResult or m_pendingError
 * and replayed after the answer. runSeconds leaves out the time the question was open.
 */
#include "export_progress_dialog.h"

#include "app_info.h"
#include "dialog_service.h"
#include "export_rules.h"
#include "export_worker.h"
#include "path_label.h"
#include "progress_estimate.h"
#include "tile_names.h"

#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaryx {

namespace {

const QString kPreparing = QStringLiteral("Подготовка изображения к преобразованию");
const QString kOpenCaption = QStringLiteral("Открыть");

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
    // The bar uses a range of 0 to 1000. progressBarPosition maps the warp and tile fractions into
    // it, and onFinished jumps straight to the maximum.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_timeLabel = new QLabel;
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    m_openPageBox = new QCheckBox(kOpenCaption);
    m_openPageBox->setObjectName(QStringLiteral("openPageBox"));
    m_openPageBox->setChecked(true);
    // The box is shown only by onFinished, after a run that was asked to write a page with a
    // non-blank name.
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

    m_worker = new ExportWorker(this);
    connect(m_worker, &ExportWorker::progressed, this, &ExportProgressDialog::onProgress);
    connect(m_worker, &ExportWorker::finished, this, &ExportProgressDialog::onFinished);
    connect(m_worker, &ExportWorker::failed, this, &ExportProgressDialog::onFailed);
    m_timeTicker = new QTimer(this);
    m_timeTicker->setInterval(1000);
    connect(m_timeTicker, &QTimer::timeout, this, &ExportProgressDialog::showRemainingTime);
}

ExportProgressDialog::~ExportProgressDialog() = default;

ExportJob ExportProgressDialog::jobFor(const ExportSettings& settings) const
{
    return exportJobFor(m_job, settings, m_templatePath);
}

int ExportProgressDialog::execute(const ExportJob& job, const ExportSettings& settings)
{
    // All flags, the pending end and the labels are reset, so a second execute on the same dialog
    // sees nothing of the previous run.
    m_job = job;
    m_settings = settings;
    m_cancelled = false;
    m_closeAll = false;
    m_finished = false;
    m_error.clear();
    m_pendingResult.reset();
    m_pendingError.reset();
    m_tileCount = 0;
    m_timeLabel->clear();
    m_progressLabel->setText(kPreparing);
    m_progressBar->setValue(0);
    m_openPageBox->hide();
    m_button->setText(QStringLiteral("Отмена"));
    m_button->setEnabled(true);
    // The run works on its own thread: the dialog comes up at once, and a
    // cancel request is answered from its first moment.
    start();
    // Not modal: the main window stays usable for what cannot disturb the run
    // (its menus, help, zoom and scrolling); it disables the rest itself.
    setWindowModality(Qt::NonModal);
    // Every close in this code passes Rejected, including the close after a run that ended as
    // done. Callers tell outcomes apart by isFinished, isCancelled and hasFailed, not by the
    // return value.
    setResult(QDialog::Rejected);
    QEventLoop wait;
    connect(this, &QDialog::finished, &wait, &QEventLoop::quit);
    show();
    raise();
    activateWindow();
    // A local loop is used instead of exec(), so the dialog stays non-modal while execute still
    // blocks its caller until finished fires.
    wait.exec();
    return result();
}

bool ExportProgressDialog::isRunning() const { return m_worker->isRunning(); }

void ExportProgressDialog::start()
{
    // Each run gets a fresh estimate weighted by its job's stages. onProgress and
    // showRemainingTime do nothing until this estimate exists.
    m_estimate = std::make_unique<ProgressEstimate>(stageWeightsFor(m_job));
    m_pausedMs = 0;
    m_clock.start();
    m_worker->start(m_job);
    m_timeTicker->start();
}

// For example, 90 000 ms elapsed with 15 000 ms of open questions gives 75.0 seconds.
double ExportProgressDialog::runSeconds() const { return double(m_clock.elapsed() - m_pausedMs) / 1000.0; }

void ExportProgressDialog::done(int r)
{
    // The close box during a run asks like the button.
    if (isRunning()) {
        requestCancel();
        return;
    }
    QDialog::done(r);
}

bool ExportProgressDialog::requestCancel(bool closeAll)
{
    // After a confirmed cancel, a second request does not ask again. It can only widen closeAll,
    // so closing the main window still takes the settings dialog down.
    if (m_cancelled) {
        m_closeAll = m_closeAll || closeAll;
        return true;
    }
    // A run past its last checkpoint ends as done: its report is on the way.
    if (!isRunning() || m_asking || !m_worker->pause())
        return false;
    // m_asking stops showRemainingTime, nested requests and both end handlers from acting while
    // the question's own event loop runs.
    m_asking = true;
    QElapsedTimer asked;
    asked.start();
    const bool yes = Ui().ask(this, QStringLiteral("Отмена"), QStringLiteral("Отменить операцию?"), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    // The question's time is added even when the answer is No, because the run was paused the
    // whole time.
    m_pausedMs += asked.elapsed();
    m_asking = false;
    if (yes) {
        m_cancelled = true;
        m_closeAll = closeAll;
        // The run removes what it wrote, then the dialog closes.
        m_button->setEnabled(false);
        m_worker->cancel();
    } else {
        m_worker->resume();
    }
    // The run's end may have come while the question was open.
    if (m_pendingResult) {
        const ExportResult result = *m_pendingResult;
        m_pendingResult.reset();
        onFinished(result);
    } else if (m_pendingError) {
        const QString message = *m_pendingError;
        m_pendingError.reset();
        onFailed(message);
    }
    // The return value is true only for a confirmed cancel. The early returns give false when
    // there is nothing to ask about or the run could no longer be paused.
    return yes;
}

void ExportProgressDialog::onProgress()
{
    // Reports are ignored once the run's end has been handled, and before start has made an
    // estimate.
    if (!isRunning() || !m_estimate)
        return;
    const ExportProgress p = m_worker->progress();
    const double seconds = runSeconds();
    // All four stages are reported every time. Because reports are coalesced, a stage can finish
    // between two calls, and the estimate still sees its final fraction.
    for (const ExportStage s : {ExportStage::Reading, ExportStage::Warping, ExportStage::Tiles, ExportStage::Page})
        m_estimate->report(s, p.fraction(s), seconds);

    const QString text = progressText(p);
    // An empty text leaves the previous label in place.
    if (!text.isEmpty())
        m_progressLabel->setText(text);
    m_progressBar->setValue(progressBarPosition(p.fraction(ExportStage::Warping), p.fraction(ExportStage::Tiles)));
    showRemainingTime();
}

void ExportProgressDialog::showRemainingTime()
{
    // The label is not updated while the question is open, because m_pausedMs does not yet include
    // that time and the estimate would keep counting down.
    if (!isRunning() || m_asking || !m_estimate)
        return;
    const std::optional<double> left = m_estimate->remaining(runSeconds());
    m_timeLabel->setText(left ? remainingTimeText(*left) : QString());
}

void ExportProgressDialog::onFinished(const ExportResult& result)
{
    // The end is stored here and replayed by requestCancel after the answer. Handling it now would
    // close the dialog beneath the open message box.
    if (m_asking) {
        m_pendingResult = result;
        return;
    }
    m_timeTicker->stop();
    // A run that returned normally after the user confirmed the cancel still counts as cancelled,
    // and the dialog closes.
    if (result.cancelled || m_cancelled) {
        m_cancelled = true;
        done(QDialog::Rejected);
        return;
    }
    m_finished = true;
    m_tileCount = result.tilesWritten;
    m_button->setText(QStringLiteral("Готово"));
    m_button->setEnabled(true);
    m_timeLabel->clear();
    m_progressBar->setValue(m_progressBar->maximum());
    // The page offer appears only when a page was requested and its file name is not blank.
    if (m_settings.page && !m_settings.pageFile.trimmed().isEmpty()) {
        m_openPageBox->setText(openPageCaption(kOpenCaption, m_settings.pageFile));
        m_pagePath = pagePath(m_settings.pageFile, m_settings.tileFolder);
        m_openPageBox->show();
    }
    m_progressLabel->setText(finalReportText(m_tileCount));
}

void ExportProgressDialog::onFailed(const QString& message)
{
    if (m_asking) {
        m_pendingError = message;
        return;
    }
    m_timeTicker->stop();
    // A run the user stopped anyway is a cancelled run, whatever went wrong on its way out.
    if (!m_cancelled)
        m_error = message;
    done(QDialog::Rejected);
}

void ExportProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // After the report is shown, Esc simply closes the dialog. During the run, Esc is a cancel
        // request.
        if (m_finished)
            done(QDialog::Rejected);
        else
            requestCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ExportProgressDialog::onButtonClicked()
{
    if (!m_finished) {
        requestCancel();
        return;
    }
    // The isHidden check covers runs that wrote no page: the box is still checked from its setup
    // there.
    if (!m_openPageBox->isHidden() && m_openPageBox->isChecked())
        Ui().openUrl(QUrl::fromLocalFile(pageFileForUrl(m_pagePath)));
    done(QDialog::Rejected);
}

}  // namespace tessaryx
