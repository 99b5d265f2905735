#pragma once
// A DialogService for widget tests: answers come from queues the test fills,
// and every call is recorded so the test can check what the user was shown.
#include "app/main/dialog_service.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

namespace tessaryx {

class FakeUi : public DialogService {
public:
    struct Call {
        QString kind;     // "ask", "message", "error", "open", "save", "dir", "color", "url"
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString dir = QString();   // the folder a file dialog starts in
    };

    FakeUi() { DialogService::setInstance(this); }
    ~FakeUi() override { DialogService::setInstance(nullptr); }

    std::deque<QMessageBox::StandardButton> answers;   // for ask; empty -> defaultAnswer
    QMessageBox::StandardButton defaultAnswer = QMessageBox::No;
    std::deque<QString> files;                          // for the file and folder dialogs; empty -> ""
    std::deque<QString> filters;                        // selected filter for the file dialogs
    std::deque<std::optional<QColor>> colors;
    std::vector<Call> calls;
    QStringList openedUrls;
    // Runs while a question is "open", before its answer is given.
    std::function<void()> whileAsking;
    // askLater's answers arrive from the event loop, as a real box's would,
    // after this many milliseconds.
    int answerDelayMs = 0;
    // Questions asked with askLater whose answer has not yet been given.
    int openQuestions = 0;

    QMessageBox::StandardButton ask(QWidget*, const QString& caption, const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons) override
    {
        calls.push_back({"ask", caption, text, icon});
        if (whileAsking)
            whileAsking();
        if (answers.empty())
            return defaultAnswer;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void askLater(QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
                  QMessageBox::StandardButtons buttons,
                  std::function<void(QMessageBox::StandardButton)> answered) override
    {
        // Recorded and answered like ask, but the answer comes later, from the
        // event loop, and only while the parent is still there.
        const QMessageBox::StandardButton answer = ask(parent, caption, text, icon, buttons);
        ++openQuestions;
        QPointer<QWidget> alive(parent);
        QTimer::singleShot(answerDelayMs, &m_answers, [this, alive, answer, answered = std::move(answered), hadParent = parent != nullptr] {
            --openQuestions;
            if (hadParent && !alive)
                return;
            answered(answer);
        });
    }
    void showMessage(QWidget*, const QString& caption, const QString& text, QMessageBox::Icon icon) override
    {
        calls.push_back({"message", caption, text, icon});
    }
    void showError(QWidget*, const QString& text) override
    {
        calls.push_back({"error", QString(), text, QMessageBox::Critical});
    }
    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter) override
    {
        calls.push_back({"open", caption, filter, QMessageBox::NoIcon, dir});
        return nextFile(selectedFilter);
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter) override
    {
        calls.push_back({"save", caption, filter, QMessageBox::NoIcon, dir});
        return nextFile(selectedFilter);
    }
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& dir) override
    {
        calls.push_back({"dir", caption, dir});
        return nextFile(nullptr);
    }
    std::optional<QColor> getColor(QWidget*, const QColor&) override
    {
        calls.push_back({"color", QString(), QString()});
        if (colors.empty())
            return std::nullopt;
        auto c = colors.front();
        colors.pop_front();
        return c;
    }
    bool openUrl(const QUrl& url) override
    {
        calls.push_back({"url", QString(), url.toString()});
        openedUrls << url.toString();
        return true;
    }

    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.kind == kind;
        return n;
    }
    const Call* last(const QString& kind) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

private:
    QObject m_answers;   // pending askLater answers die with the fake
    QString nextFile(QString* selectedFilter)
    {
        if (selectedFilter && !filters.empty()) {
            *selectedFilter = filters.front();
            filters.pop_front();
        }
        if (files.empty())
            return QString();
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

}  // namespace tessaryx
