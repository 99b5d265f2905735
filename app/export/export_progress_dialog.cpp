#include "app/export/export_progress_dialog.h"

#include "app/main/app_info.h"
#include "app/main/dialog_service.h"
#include "app/export/export_rules.h"
#include "app/export/export_worker.h"
#include "app/main/path_label.h"
#include "engine/export/progress_estimate.h"
#include "engine/grid/tile_names.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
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

ExportProgressDialog::ExportProgressDialog(QWidget* parent) : QDialog(parent)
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

    m_worker = new ExportWorker(this);
    connect(m_worker, &ExportWorker::progressed, this, &ExportProgressDialog::onProgress);
    connect(m_worker, &ExportWorker::replaceAsked, this, &ExportProgressDialog::onReplaceAsked);
    connect(m_worker, &ExportWorker::ended, this, &ExportProgressDialog::onEnded);
    m_timeTicker = new QTimer(this);
    m_timeTicker->setInterval(1000);
    connect(m_timeTicker, &QTimer::timeout, this, &ExportProgressDialog::showRemainingTime);
}

ExportProgressDialog::~ExportProgressDialog() = default;

void ExportProgressDialog::start(const ExportJob& job)
{
    if (isRunning())
        return;   // one run at a time
    m_job = job;
    m_cancelled = false;
    m_closeAll = false;
    m_error.clear();
    m_pendingEnd.reset();
    m_pendingReplace.reset();
    m_tileCount = 0;
    m_timeLabel->clear();
    m_progressLabel->setText(kPreparing);
    m_progressBar->setValue(0);
    m_openPageBox->hide();
    m_button->setText(QStringLiteral("Отмена"));
    m_button->setEnabled(true);
    // The run works off the window's thread: the dialog comes up at once, and
    // a cancel request is answered from its first moment.
    m_estimate = std::make_unique<ProgressEstimate>(stageWeightsFor(m_job));
    m_pausedMs = 0;
    m_clock.start();
    m_state = State::Running;
    m_worker->start(m_job);
    m_timeTicker->start();
    // Not modal: the main window stays usable for what cannot disturb the run
    // (its menus, help, zoom and scrolling); it disables the rest itself.
    setWindowModality(Qt::NonModal);
    setResult(QDialog::Rejected);
    show();
    raise();
    activateWindow();
}

bool ExportProgressDialog::isRunning() const { return m_worker->isRunning(); }

double ExportProgressDialog::runSeconds() const { return double(m_clock.elapsed() - m_pausedMs) / 1000.0; }

void ExportProgressDialog::done(int r)
{
    // The close box during a run asks like the button.
    if (isRunning()) {
        requestCancel();
        return;
    }
    if (m_state != State::Finished)
        m_state = State::Idle;
    QDialog::done(r);
}

void ExportProgressDialog::startAsking(State question)
{
    m_state = question;
    m_asked.start();
}

void ExportProgressDialog::stopAsking() { m_pausedMs += m_asked.elapsed(); }

bool ExportProgressDialog::requestCancel(bool closeAll)
{
    if (m_state == State::Stopping) {
        m_closeAll = m_closeAll || closeAll;
        return true;
    }
    // One question at a time; a run past its last checkpoint ends as done:
    // its report is on the way.
    if (m_state != State::Running || !m_worker->pause())
        return false;
    m_askCloseAll = closeAll;
    startAsking(State::AskingCancel);
    Ui().askLater(this, QStringLiteral("Отмена"), QStringLiteral("Отменить операцию?"), QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No,
                  [this](QMessageBox::StandardButton answer) { onCancelAnswered(answer == QMessageBox::Yes); });
    return false;
}

void ExportProgressDialog::onCancelAnswered(bool yes)
{
    if (m_state != State::AskingCancel)
        return;
    stopAsking();
    if (yes) {
        m_cancelled = true;
        m_closeAll = m_askCloseAll;
        m_state = State::Stopping;
        // The run removes what it wrote, then the dialog closes.
        m_button->setEnabled(false);
        m_worker->cancel();
        emit cancelConfirmed(m_closeAll);
    } else if (m_pendingReplace) {
        // The run stopped to ask about files meanwhile: it stays paused for that question.
        const QStringList existing = *m_pendingReplace;
        m_pendingReplace.reset();
        askReplace(existing);
        return;
    } else {
        m_state = State::Running;
        m_worker->resume();
    }
    // The run's end may have come while the question was open.
    if (m_pendingEnd) {
        const std::unique_ptr<ExportOutcome> outcome = std::move(m_pendingEnd);
        onEnded(*outcome);
    }
}

void ExportProgressDialog::onReplaceAsked(const QStringList& existing)
{
    if (m_state == State::AskingCancel) {
        m_pendingReplace = existing;   // asked once the cancel question is answered "Нет"
        return;
    }
    if (m_state != State::Running)
        return;   // cancelled meanwhile: the cancel has woken the run
    askReplace(existing);
}

void ExportProgressDialog::askReplace(const QStringList& existing)
{
    startAsking(State::AskingReplace);
    Ui().askLater(this, QStringLiteral("Экспорт тайлов"),
                  replaceFilesQuestion(existing, m_job.page ? m_job.page->path : QString()), QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No,
                  [this](QMessageBox::StandardButton answer) { onReplaceAnswered(answer == QMessageBox::Yes); });
}

void ExportProgressDialog::onReplaceAnswered(bool yes)
{
    if (m_state != State::AskingReplace)
        return;
    stopAsking();
    if (yes) {
        m_state = State::Running;
    } else {
        // Nothing was written: the settings come back for another choice.
        m_cancelled = true;
        m_state = State::Stopping;
        m_button->setEnabled(false);
    }
    m_worker->answerReplace(yes);
    if (m_pendingEnd) {
        const std::unique_ptr<ExportOutcome> outcome = std::move(m_pendingEnd);
        onEnded(*outcome);
    }
}

void ExportProgressDialog::onProgress()
{
    if (!isRunning() || !m_estimate)
        return;
    const ExportProgress p = m_worker->progress();
    const double seconds = runSeconds();
    for (const ExportStage s : {ExportStage::Reading, ExportStage::Warping, ExportStage::Tiles, ExportStage::Page})
        m_estimate->report(s, p.fraction(s), seconds);

    const QString text = progressText(p);
    if (!text.isEmpty())
        m_progressLabel->setText(text);
    m_progressBar->setValue(progressBarPosition(p.fraction(ExportStage::Warping), p.fraction(ExportStage::Tiles)));
    showRemainingTime();
}

void ExportProgressDialog::showRemainingTime()
{
    if (m_state != State::Running || !m_estimate)
        return;
    const std::optional<double> left = m_estimate->remaining(runSeconds());
    m_timeLabel->setText(left ? remainingTimeText(*left) : QString());
}

void ExportProgressDialog::onEnded(const ExportOutcome& outcome)
{
    if (isAsking()) {
        m_pendingEnd = std::make_unique<ExportOutcome>(outcome);
        return;
    }
    m_timeTicker->stop();
    if (!outcome.error.isEmpty()) {
        // A run the user stopped anyway is a cancelled run, whatever went wrong on its way out.
        if (!m_cancelled)
            m_error = outcome.error;
        done(QDialog::Rejected);
        return;
    }
    if (outcome.result.cancelled || m_cancelled) {
        m_cancelled = true;
        done(QDialog::Rejected);
        return;
    }
    showReport(outcome.result);
}

void ExportProgressDialog::showReport(const ExportResult& result)
{
    m_state = State::Finished;
    m_tileCount = result.tilesWritten;
    m_button->setText(QStringLiteral("Готово"));
    m_button->setEnabled(true);
    m_timeLabel->clear();
    m_progressBar->setValue(m_progressBar->maximum());
    // A page name of blanks is written as the user typed it, but not offered to be opened.
    if (m_job.page && !QFileInfo(m_job.page->path).completeBaseName().trimmed().isEmpty()) {
        m_openPageBox->setText(openPageCaption(kOpenCaption, m_job.page->path));
        m_pagePath = m_job.page->path;
        m_openPageBox->show();
    }
    m_progressLabel->setText(finalReportText(m_tileCount));
}

void ExportProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_state == State::Finished)
            done(QDialog::Rejected);
        else
            requestCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ExportProgressDialog::onButtonClicked()
{
    if (m_state != State::Finished) {
        requestCancel();
        return;
    }
    if (!m_openPageBox->isHidden() && m_openPageBox->isChecked())
        Ui().openUrl(QUrl::fromLocalFile(pageFileForUrl(m_pagePath)));
    done(QDialog::Rejected);
}

}  // namespace tessaryx
