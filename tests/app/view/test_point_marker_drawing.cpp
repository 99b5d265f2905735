// The marker of a control point, rendered into an image and checked pixel by pixel.
#include "app/view/point_marker_drawing.h"
#include "app/view/point_marker_item.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tessaryx {

namespace {

const QColor kGround(40, 120, 40);   // neither black, white, yellow nor navy
const QColor kYellow(255, 255, 0);
const QColor kNavy(0, 0, 128);

QImage render(QPoint point, double zoom, const QString& text, bool selected)
{
    QImage img(120, 120, QImage::Format_ARGB32);
    img.fill(kGround);
    QPainter p(&img);
    drawPointMarker(p, QRect(point, point), zoom, text, selected);
    return img;
}

QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

} // namespace

TEST(PointMarkerDrawing, CentreFollowsZoom)
{
    struct Case {
        double zoom;
        int offset;   // centre relative to the picture pixel's top-left screen pixel
    };
    // r = zoom / 100 rounded half to even; the centre is (r - 1) div 2 further.
    const Case cases[] = {{10, 0}, {50, 0}, {100, 0}, {150, 0}, {250, 0}, {300, 1}, {350, 1}, {400, 1}, {800, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(pointMarkerCentre(QRect(QPoint(20, 30), QPoint(20, 30)), c.zoom), QPoint(20 + c.offset, 30 + c.offset))
            << c.zoom;
    }
    // A box that is not a point keeps its own corners.
    EXPECT_EQ(pointMarkerCentre(QRect(QPoint(10, 10), QPoint(15, 20)), 400), QPoint(12, 15));
}

TEST(PointMarkerDrawing, LabelPadsOneDigitNumbers)
{
    EXPECT_EQ(pointMarkerLabel("7"), " 7 ");
    EXPECT_EQ(pointMarkerLabel("0"), " 0 ");
    EXPECT_EQ(pointMarkerLabel("10"), "10");
    EXPECT_EQ(pointMarkerLabel("12"), "12");
}

TEST(PointMarkerDrawing, CircleCrossAndCentre)
{
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        const QColor fill = selected ? kYellow : QColor(Qt::white);
        const int cx = 50, cy = 60;
        const QImage img = render({cx, cy}, 100, "3", selected);
        // The centre pixel shows the fill, the cross arms are black up to 6 pixels out.
        EXPECT_EQ(at(img, cx, cy), fill);
        for (int d : {1, 6}) {
            EXPECT_EQ(at(img, cx, cy - d), QColor(Qt::black));
            EXPECT_EQ(at(img, cx, cy + d), QColor(Qt::black));
            EXPECT_EQ(at(img, cx - d, cy), QColor(Qt::black));
            EXPECT_EQ(at(img, cx + d, cy), QColor(Qt::black));
        }
        // Filled between the arms.
        EXPECT_EQ(at(img, cx + 3, cy + 3), fill);
        EXPECT_EQ(at(img, cx - 3, cy - 3), fill);
        // The outline is 15 pixels across: cx-7..cx+7 and cy-7..cy+7.
        EXPECT_EQ(at(img, cx - 7, cy), QColor(Qt::black));
        EXPECT_EQ(at(img, cx + 7, cy), QColor(Qt::black));
        EXPECT_EQ(at(img, cx, cy + 7), QColor(Qt::black));
        EXPECT_EQ(at(img, cx - 8, cy), kGround);
        EXPECT_EQ(at(img, cx + 8, cy), kGround);
        EXPECT_EQ(at(img, cx, cy + 8), kGround);
        EXPECT_EQ(at(img, cx + 6, cy + 6), kGround);   // outside the round outline
    }
}

TEST(PointMarkerDrawing, LabelColoursAndPlace)
{
    struct Case {
        bool selected;
        QColor back, text;
    };
    const Case cases[] = {{false, Qt::black, Qt::white}, {true, kNavy, kYellow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        const int cx = 30, cy = 60;
        const QImage img = render({cx, cy}, 100, "12", c.selected);
        // The painted background starts at (cx + 7, cy - 15).
        EXPECT_EQ(at(img, cx + 7, cy - 15), c.back);
        EXPECT_EQ(at(img, cx + 6, cy - 15), kGround);
        EXPECT_EQ(at(img, cx + 7, cy - 16), kGround);
        int textPixels = 0;
        for (int y = cy - 15; y < cy; ++y)
            for (int x = cx + 7; x < cx + 40; ++x)
                textPixels += at(img, x, y) == c.text;
        EXPECT_GT(textPixels, 5);
    }
}

TEST(PointMarkerDrawing, PaddedLabelIsWiderThanDigit)
{
    // " 7 " paints a wider background than "7" would, as wide as two digits at least.
    auto backgroundWidth = [](const QString& text) {
        const QImage img = render({30, 60}, 100, text, false);
        int x = 37;
        while (x < img.width() && at(img, x, 45) != kGround)
            ++x;
        return x - 37;
    };
    EXPECT_GE(backgroundWidth("7"), backgroundWidth("12") - 1);
}

TEST(PointMarkerDrawing, ZoomedMarkerSitsInTheMiddleOfItsPixelBlock)
{
    // At 400 % the picture pixel whose block starts at (40, 60) has its centre at (41, 61).
    const QImage img = render({40, 60}, 400, "1", true);
    EXPECT_EQ(at(img, 41, 61), kYellow);
    EXPECT_EQ(at(img, 41, 61 - 6), QColor(Qt::black));
    EXPECT_EQ(at(img, 41 - 7, 61), QColor(Qt::black));
    EXPECT_EQ(at(img, 41 + 8, 61), kGround);
}

// The marker as a scene item, on a scene with nothing else (no picture under
// it): it draws exactly what drawPointMarker draws at the scene's zoom, on the
// device pixel its point maps to, and the same when chosen.
TEST(PointMarkerItem, DrawsTheMarkerWithoutAPicture)
{
    struct Case {
        double zoom;
        QPoint point;
        bool chosen;
    } cases[] = {{100, {30, 40}, false}, {200, {20, 25}, true}, {50, {90, 100}, false}, {400, {12, 10}, true}};
    for (const Case& c : cases) {
        QGraphicsScene scene;
        auto* marker = new PointMarkerItem;
        marker->setCorners(QRect(c.point, c.point));
        marker->setNumber(7);
        marker->setChosen(c.chosen);
        scene.addItem(marker);
        QImage shot(120, 120, QImage::Format_ARGB32);
        shot.fill(kGround);
        {
            QPainter p(&shot);
            const double units = 120 * 100.0 / c.zoom;
            scene.render(&p, QRectF(0, 0, 120, 120), QRectF(0, 0, units, units), Qt::IgnoreAspectRatio);
        }
        const QPoint device(int(c.point.x() * c.zoom / 100), int(c.point.y() * c.zoom / 100));
        const QImage expected = render(device, c.zoom, QStringLiteral("7"), c.chosen);
        EXPECT_EQ(shot, expected) << c.zoom;
    }
}

}  // namespace tessaryx
