#pragma once
// The centre of the main window: holds the image view and, while no picture
// is shown, a centred prompt that opens the picture dialog when clicked.
#include <QString>
#include <QWidget>

namespace tessaryx {

class PictureArea : public QWidget {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_text;
};

}  // namespace tessaryx
