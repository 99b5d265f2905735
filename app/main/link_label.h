#pragma once
// A text link: navy, hand cursor, opens its address through Ui().openUrl.
#include <QString>
#include <QWidget>

class QLabel;

namespace tessaryx {

class LinkLabel : public QWidget {
    Q_OBJECT
public:
    LinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    QString url() const { return m_url; }
    // The label inside, for a picture instead of the text or another look.
    QLabel* label() const { return m_label; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_url;
    QLabel* m_label;
};

}  // namespace tessaryx
