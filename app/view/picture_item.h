#pragma once
// PictureItem: a bitmap on a graphics scene, one scene unit per picture pixel.
// It keeps the halved copies of the bitmap and paints from the one that
// matches the scale it is drawn at, so a whole large picture on screen costs
// no more than the screen's pixels.
#include <QGraphicsItem>
#include <QImage>

#include <vector>

namespace tessaryx {

class PictureItem : public QGraphicsItem {
public:
    PictureItem();

    // Takes a bitmap with its first halved copy (null when none was made) and
    // the smaller levels made from it; levels left out are made here.
    void setBitmap(QImage bitmap, QImage half = QImage(), std::vector<QImage> smaller = {});
    const QImage& bitmap() const { return m_bitmap; }

    // Index of the level painting uses at a zoom in percent (0 = the bitmap):
    // the coarsest that still has at least one pixel per screen pixel.
    int levelForZoom(double zoom) const;
    int levelCount() const { return static_cast<int>(m_pyramid.size()) + 1; }
    const QImage& level(int index) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage m_bitmap;
    std::vector<QImage> m_pyramid;   // halved copies: [0] is half the bitmap, [1] a quarter...
};

}  // namespace tessaryx
