#pragma once
// ResidualArrows: for each control point a short arrow from where the user
// put it to where the fit without it puts it, on the picture or on the map.
// The misses are usually a few metres, less than a screen pixel: the arrows
// share one enlargement that makes the longest about 40 screen pixels (never
// a shrink), so their lengths still compare and a wrong point shows at once.
#include <QGraphicsItem>
#include <QLineF>
#include <QList>

namespace tessaryx {

class ResidualArrows : public QGraphicsItem {
public:
    struct Arrow {
        QLineF line;           // scene coordinates: from the point, to where the fit puts it
        bool standsOut = false;  // drawn in red
    };

    explicit ResidualArrows(QGraphicsItem* parent = nullptr);
    void setArrows(const QList<Arrow>& arrows);
    const QList<Arrow>& arrows() const { return m_arrows; }

    // The device-pixel lines as painted under the scene-to-device transform.
    static QList<QLineF> screenLines(const QList<Arrow>& arrows, const QTransform& sceneToDevice);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QList<Arrow> m_arrows;
    QRectF m_bounds;
};

}  // namespace tessaryx
