#pragma once
// A label that shortens a long text in the middle, so that the end of a file
// path stays visible; text() keeps the whole text.
#include <QLabel>

namespace tessaryx {

class PathLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessaryx
