// The image view on its own: zoom and scroll arithmetic, objects, the
// nearest-object query, dragging, the wheel and the pyramid of halved copies.
#include "app_test_util.h"
#include "app/view/frame_item.h"
#include "app/view/image_view.h"
#include "app/view/point_marker_item.h"

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace tessaryx {

namespace {

// Qt 6.4's QList == hands memcmp a null pointer for an empty list, which the
// sanitizer run reports: compared as vectors.
std::vector<OverlayItem*> asVector(const QList<OverlayItem*>& list)
{
    return {list.begin(), list.end()};
}

// A view of a fixed viewport size showing a picture of the given size whose
// pixels encode their position (red = x, green = y, modulo 256).
struct ViewFixture {
    ImageView view;
    explicit ViewFixture(int w = 400, int h = 300, QSize viewport = QSize(200, 100))
    {
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(viewport);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x % 256, y % 256, 0));
        view.setBitmap(img);
    }
    QWidget* vp() { return view.viewport(); }
};

// A box by its inclusive corners.
QRect corners(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

FrameItem* addFrame(ImageView& view, const QRect& c, OverlayStyles style = kAllOverlayStyles)
{
    auto* frame = new FrameItem;
    frame->setCorners(c);
    frame->setStyle(style);
    view.overlays()->addOverlay(frame);
    return frame;
}

PointMarkerItem* addMarker(ImageView& view, int x, int y)
{
    auto* marker = new PointMarkerItem;
    marker->setCorners(corners(x, y, x, y));
    view.overlays()->addOverlay(marker);
    return marker;
}

void wheel(QWidget* target, QPoint pos, int delta)
{
    QWheelEvent e(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

}  // namespace

TEST(ImageView, ConvertsBetweenScreenAndPicture)
{
    ViewFixture f;
    ASSERT_EQ(f.view.clientWidth(), 200);
    ASSERT_EQ(f.view.clientHeight(), 100);
    f.view.setZoom(200);
    EXPECT_EQ(f.view.zoomedWidth(), 800);
    f.view.setViewXY(100, 50);
    EXPECT_EQ(f.view.viewX(), 100);
    EXPECT_EQ(f.view.viewY(), 50);
    EXPECT_EQ(f.view.bitmapToScreen(QPointF(60, 40)), QPoint(20, 30));
    EXPECT_EQ(f.view.screenToBitmap(QPoint(20, 30)), QPointF(60, 40));
    // Offsets stop at the picture's far edge.
    f.view.setViewXY(100000, -5);
    EXPECT_EQ(f.view.viewX(), 800 - 200);
    EXPECT_EQ(f.view.viewY(), 0);

    // A picture smaller than the view is centred in it.
    f.view.setZoom(10);
    EXPECT_EQ(f.view.viewX(), 0);
    EXPECT_EQ(f.view.bitmapToScreen(QPointF(0, 0)), QPoint((200 - 40) / 2, (100 - 30) / 2));
    EXPECT_EQ(f.view.screenToBitmap(QPoint(80, 35)), QPointF(0, 0));
}

TEST(ImageView, ZoomRulesOfTheView)
{
    ViewFixture f;
    // The height limits, less the 16 pixels left free on each side: (100 - 32) / 300.
    EXPECT_NEAR(f.view.fittingZoom(), 68.0 / 3.0, 1e-9);
    f.view.setZoom(400);
    f.view.setViewXY(300, 200);
    const QPointF centre = f.view.screenToBitmap(QPoint(100, 50));
    for (double ignored : {0.0, -50.0, 400.0})
        f.view.setZoom(ignored);
    EXPECT_EQ(f.view.zoom(), 400);
    EXPECT_EQ(f.view.viewX(), 300);   // an ignored zoom leaves the view where it was
    EXPECT_EQ(f.view.viewY(), 200);
    // A new zoom keeps the picture point at the view's centre.
    f.view.setZoom(300);
    const QPointF after = f.view.screenToBitmap(QPoint(100, 50));
    EXPECT_NEAR(after.x(), centre.x(), 0.5);
    EXPECT_NEAR(after.y(), centre.y(), 0.5);
    // "Увеличить" has no upper bound; the zoomed picture must still fit the scroll range.
    f.view.setZoom(1e12);
    EXPECT_GT(f.view.zoom(), 400);
    EXPECT_GT(f.view.zoomedWidth(), 1600);
    EXPECT_LE(f.view.zoomedWidth(), 1 << 30);
    EXPECT_GE(f.view.viewX(), 0);
}

// One notch: max(1, zoom * 8 / 100 rounded half to even) points; the point
// under the pointer stays; the window hears of the step while the old zoom holds.
TEST(ImageView, WheelZoomsAroundThePointer)
{
    ViewFixture f;
    f.view.setZoom(100);
    f.view.setViewXY(100, 100);
    const QPoint pointer(30, 70);
    const QPointF under = f.view.screenToBitmap(pointer);
    std::vector<double> before;
    QObject::connect(&f.view, &ImageView::aboutToWheelZoom, [&](double next) {
        before.push_back(f.view.zoom());
        EXPECT_GT(next, 0);
    });
    wheel(f.vp(), pointer, 120);
    EXPECT_EQ(f.view.zoom(), 108);
    wheel(f.vp(), pointer, 120);
    EXPECT_EQ(f.view.zoom(), 117);   // 108 * 0.08 = 8.64 -> 9
    EXPECT_EQ(before, (std::vector<double>{100, 108}));
    const QPointF now = f.view.screenToBitmap(pointer);
    EXPECT_NEAR(now.x(), under.x(), 1.0);
    EXPECT_NEAR(now.y(), under.y(), 1.0);
    wheel(f.vp(), pointer, -120);
    EXPECT_EQ(f.view.zoom(), 108);   // 117 * 0.08 = 9.36 -> 9
    // Half notches add up to one step.
    wheel(f.vp(), pointer, 60);
    EXPECT_EQ(f.view.zoom(), 108);
    wheel(f.vp(), pointer, 60);
    EXPECT_EQ(f.view.zoom(), 117);
    // The smallest step is one point.
    f.view.setZoom(5);
    wheel(f.vp(), pointer, -120);
    EXPECT_EQ(f.view.zoom(), 4);
}

TEST(ImageView, ItemsKeepTheirPropertiesAndOrder)
{
    ViewFixture f;
    OverlayScene* scene = f.view.overlays();
    FrameItem* frame = addFrame(f.view, corners(0, 0, 400, 300));
    PointMarkerItem* a = addMarker(f.view, 10, 20);
    FrameItem* b = addFrame(f.view, corners(30, 40, 35, 44), OverlayStyle::Shown);
    EXPECT_EQ(scene->overlays(), (std::vector<OverlayItem*>{frame, a, b}));
    EXPECT_EQ(frame->style(), kAllOverlayStyles);
    EXPECT_EQ(a->corners().width(), 1);
    EXPECT_EQ(a->corners().height(), 1);
    EXPECT_EQ(b->corners().width(), 6);
    b->setCorners(corners(105, 11, 100, 7));   // corners in any order
    EXPECT_EQ(b->corners(), corners(100, 7, 105, 11));
    a->setNumber(7);
    frame->setPenColor(Qt::red);
    frame->setPenWidth(2);
    EXPECT_EQ(a->number(), 7);
    EXPECT_EQ(frame->penColor(), QColor(Qt::red));
    EXPECT_EQ(frame->penWidth(), 2);

    int changes = 0;
    QObject::connect(scene, &OverlayScene::chosenChanged, [&] { ++changes; });
    frame->setChosen(true);
    frame->setChosen(true);
    a->setChosen(true);
    EXPECT_EQ(scene->chosenItems(), (QList<OverlayItem*>{frame, a}));
    EXPECT_EQ(changes, 2);
    delete a;
    EXPECT_EQ(changes, 3);   // a selected item went away
    EXPECT_EQ(scene->overlays(), (std::vector<OverlayItem*>{frame, b}));
    scene->clearChoice();
    scene->clearChoice();
    EXPECT_EQ(changes, 4);
    // Choosing one alone drops the others, in one change.
    frame->setChosen(true);
    b->setChosen(true);
    changes = 0;
    scene->choose(b);
    EXPECT_EQ(scene->chosenItems(), QList<OverlayItem*>{b});
    EXPECT_EQ(changes, 1);
}

// Many items go at once (a point file's markers), one or many selected among
// them; the others, the picture and the items' order stay as they were.
TEST(ImageView, RemovesManyItemsAtOnce)
{
    struct Case {
        int count;
        bool selectedAmongThem;
    } cases[] = {{3, false}, {3, true}, {500, false}, {500, true}};
    for (const Case& c : cases) {
        ViewFixture f;
        OverlayScene* scene = f.view.overlays();
        FrameItem* frame = addFrame(f.view, corners(0, 0, 400, 300));
        std::vector<OverlayItem*> gone, stay{frame};
        for (int i = 0; i < c.count; ++i) {
            PointMarkerItem* m = addMarker(f.view, i % 400, 5);
            (i % 2 ? stay : gone).push_back(m);
        }
        scene->choose(c.selectedAmongThem ? gone[1] : frame);
        int changes = 0;
        QObject::connect(scene, &OverlayScene::chosenChanged, [&] { ++changes; });
        scene->removeOverlays(gone);
        EXPECT_EQ(scene->overlays(), stay) << c.count;
        EXPECT_EQ(changes, c.selectedAmongThem ? 1 : 0) << c.count;
        EXPECT_EQ(asVector(scene->chosenItems()),
                  c.selectedAmongThem ? std::vector<OverlayItem*>{} : std::vector<OverlayItem*>{frame})
            << c.count;
        // The picture is still drawn, not the background,
        // and a kept item is still on the scene and can be moved.
        stay[1]->setCorners(corners(7, 8, 7, 8));
        EXPECT_EQ(stay[1]->scene(), scene);
        EXPECT_EQ(stay[1]->corners(), corners(7, 8, 7, 8));
        const QImage shot = f.vp()->grab().toImage();
        EXPECT_EQ(qGreen(shot.pixel(100, 50)), 50) << c.count;   // 100 %, not scrolled: picture row 50
    }
}

TEST(ImageView, NearestItemMeasuresOutlinesAndPoints)
{
    ViewFixture f(400, 300, QSize(400, 300));
    f.view.setZoom(100);
    OverlayScene* scene = f.view.overlays();
    FrameItem* frame = addFrame(f.view, corners(0, 0, 400, 300));
    PointMarkerItem* point = addMarker(f.view, 50, 40);
    PointMarkerItem* hidden = addMarker(f.view, 200, 200);
    hidden->setStyle(OverlayStyle::Selectable);
    struct Case {
        QPoint screen;
        OverlayItem* expected;
        double distance;
    } cases[] = {
        {{2, 150}, frame, 2},             // near the outline, inside
        {{398, 150}, frame, 2},
        {{50, 40}, point, std::hypot(0.5, 0.5)},
        {{51, 40}, point, std::hypot(0.5, 0.5)},
        {{53, 44}, nullptr, std::hypot(2.5, 3.5)},   // nearest is the point, but beyond 3 screen pixels
        {{200, 200}, nullptr, 100},       // a hidden item takes no part: the frame is nearest
    };
    for (const auto& c : cases) {
        double d = 0;
        EXPECT_EQ(scene->nearestAt(f.view.screenToBitmap(c.screen), {}, &d), c.expected)
            << c.screen.x() << "," << c.screen.y();
        EXPECT_NEAR(d, c.distance, 1e-9) << c.screen.x() << "," << c.screen.y();
    }
    // With Shift held a marker takes no press.
    EXPECT_EQ(scene->nearestAt(QPointF(50.5, 40.5), Qt::ShiftModifier), nullptr);
    // At 400 % three screen pixels are 0.75 picture pixels.
    f.view.setZoom(400);
    const QPoint p = f.view.bitmapToScreen(QPointF(50.5, 40.5));
    EXPECT_EQ(scene->nearestAt(f.view.screenToBitmap(p + QPoint(2, 2))), point);
    EXPECT_EQ(scene->nearestAt(f.view.screenToBitmap(p + QPoint(3, 3))), nullptr);
}

TEST(ImageView, OutlineBandReachesTwoPixelsEachWay)
{
    const QRect frame(QPoint(10, 10), QPoint(110, 60));
    struct Case {
        QPoint pos;
        bool in;
    } cases[] = {
        {{8, 30}, true},  {{7, 30}, false}, {{11, 30}, true},  {{12, 30}, false},
        {{113, 30}, false}, {{112, 30}, true}, {{60, 9}, true}, {{60, 13}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inOutlineBand(frame, 2, c.pos), c.in) << c.pos.x() << "," << c.pos.y();
}

// Dragging moves and resizes items but never beyond the picture; a drag
// that no item takes scrolls the view and says so.
TEST(ImageView, DragsItemsInsideThePictureAndScrolls)
{
    ViewFixture f(400, 300, QSize(220, 170));
    f.view.setZoom(50);   // the picture sits centred with a 10-pixel margin
    OverlayScene* scene = f.view.overlays();
    FrameItem* frame = addFrame(f.view, corners(0, 0, 400, 300));
    FrameItem* box = addFrame(f.view, corners(100, 100, 200, 200),
                              kAllOverlayStyles & ~OverlayStyles(OverlayStyle::Resizable));
    frame->setChosen(true);
    f.view.setObjectInteraction(true);
    std::vector<OverlayItem*> moved;
    std::vector<std::pair<OverlayItem*, QRect>> finished;
    QObject::connect(scene, &OverlayScene::overlayMoved, [&](OverlayItem* o) { moved.push_back(o); });
    QObject::connect(scene, &OverlayScene::dragFinished,
                     [&](OverlayItem* o, QRect before) { finished.emplace_back(o, before); });

    // Resize the frame by its bottom-right handle, first inwards, then far outside.
    const QPoint corner = f.view.bitmapToScreen(QPointF(400, 300));
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, corner);
    QTest::mouseMove(f.vp(), corner - QPoint(50, 25));
    EXPECT_EQ(frame->corners(), corners(0, 0, 300, 250));
    QTest::mouseMove(f.vp(), corner + QPoint(60, 60));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, corner + QPoint(60, 60));
    EXPECT_EQ(frame->corners(), corners(0, 0, 400, 300));
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.back(), frame);
    EXPECT_TRUE(finished.empty());   // back where it started: nothing to record

    // Press on the box's outline selects it alone and drags it; it stops at the left edge.
    const QPoint edge = f.view.bitmapToScreen(QPointF(100, 150));
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(scene->chosenItems(), QList<OverlayItem*>{box});
    QTest::mouseMove(f.vp(), edge + QPoint(10, 5));
    EXPECT_EQ(box->corners(), corners(120, 110, 220, 210));
    QTest::mouseMove(f.vp(), edge + QPoint(-100, 0));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(-100, 0));
    EXPECT_EQ(box->corners(), corners(0, 100, 100, 200));
    ASSERT_EQ(finished.size(), 1u);   // one drag, one report
    EXPECT_EQ(finished[0].first, box);
    EXPECT_EQ(finished[0].second, corners(100, 100, 200, 200));

    // A press inside the box, away from its outline, is no item's: the view scrolls.
    f.view.setZoom(200);
    f.view.setViewXY(100, 100);
    int scrolls = 0;
    QObject::connect(&f.view, &ImageView::scrolled, [&] { ++scrolls; });
    const QRect boxBefore = box->corners();
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    QTest::mouseMove(f.vp(), QPoint(120, 130));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 130));
    EXPECT_EQ(f.view.viewX(), 130);
    EXPECT_EQ(f.view.viewY(), 120);
    EXPECT_GE(scrolls, 1);
    EXPECT_EQ(box->corners(), boxBefore);
    EXPECT_EQ(scene->chosenItems(), QList<OverlayItem*>{box});   // a press beside the items keeps the selection

    // With object interaction off a drag on an item scrolls as well.
    f.view.setObjectInteraction(false);
    const QPoint onEdge = f.view.bitmapToScreen(QPointF(0, 150));
    const int x0 = f.view.viewX();
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, onEdge);
    QTest::mouseMove(f.vp(), onEdge - QPoint(10, 0));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, onEdge - QPoint(10, 0));
    EXPECT_EQ(f.view.viewX(), x0 + 10);
    EXPECT_EQ(box->corners(), boxBefore);
}

// Several markers within reach: the nearest takes the press, whichever lies
// above; beyond 3 screen pixels none does, and Shift leaves them to the view.
TEST(ImageView, PressPicksTheNearestMarkerWithinReach)
{
    ViewFixture f(400, 300, QSize(400, 300));
    f.view.setZoom(100);
    f.view.setObjectInteraction(true);
    OverlayScene* scene = f.view.overlays();
    PointMarkerItem* lower = addMarker(f.view, 50, 40);
    PointMarkerItem* upper = addMarker(f.view, 54, 40);
    struct Case {
        QPoint screen;
        Qt::KeyboardModifiers modifiers;
        OverlayItem* chosen;
    } cases[] = {
        {{51, 40}, {}, lower},        // 1 pixel from the lower, 3 from the upper
        {{53, 40}, {}, upper},
        {{50, 43}, {}, lower},        // 3 pixels straight down: still within reach
        {{50, 44}, {}, nullptr},      // 3.5 pixels: none
        {{51, 40}, Qt::ShiftModifier, nullptr},
    };
    for (const auto& c : cases) {
        scene->clearChoice();
        QTest::mousePress(f.vp(), Qt::LeftButton, c.modifiers, c.screen);
        QTest::mouseRelease(f.vp(), Qt::LeftButton, c.modifiers, c.screen);
        EXPECT_EQ(asVector(scene->chosenItems()), c.chosen ? std::vector<OverlayItem*>{c.chosen} : std::vector<OverlayItem*>{})
            << c.screen.x() << "," << c.screen.y();
    }
}

// The cursor over a marker, the frame's band and its handles; elsewhere the view's own.
TEST(ImageView, ItemsShowTheirCursors)
{
    ViewFixture f(400, 300, QSize(400, 300));
    f.view.setZoom(100);
    f.view.setObjectInteraction(true);
    f.view.setViewCursor(Qt::CrossCursor);   // stands for the view's cursor, whatever it is
    FrameItem* frame = addFrame(f.view, corners(10, 10, 390, 290));
    frame->setPenWidth(2);
    frame->setChosen(true);
    addMarker(f.view, 100, 100);
    struct Case {
        QPoint pos;
        Qt::KeyboardModifiers modifiers;
        Qt::CursorShape shape;
    } cases[] = {
        {{100, 102}, {}, Qt::SizeAllCursor},            // a marker
        {{200, 200}, {}, Qt::CrossCursor},              // nothing
        {{11, 150}, {}, Qt::ArrowCursor},               // the frame's edge, 1 pixel inside
        {{13, 150}, {}, Qt::CrossCursor},               // 3 pixels inside: no longer
        {{390, 290}, {}, Qt::ArrowCursor},              // a handle
        {{100, 100}, Qt::ShiftModifier, Qt::CrossCursor},   // Shift: the marker is left alone
    };
    for (const auto& c : cases) {
        QMouseEvent move(QEvent::MouseMove, QPointF(c.pos), QPointF(f.vp()->mapToGlobal(c.pos)), Qt::NoButton,
                         Qt::NoButton, c.modifiers);
        QApplication::sendEvent(f.vp(), &move);
        EXPECT_EQ(f.vp()->cursor().shape(), c.shape) << c.pos.x() << "," << c.pos.y();
    }
}

// Esc ends a drag where it is: the item stays, the drag is reported once, and
// further moves with the button still down change nothing.
TEST(ImageView, EscEndsADragWhereItIs)
{
    ViewFixture f(400, 300, QSize(400, 300));
    f.view.setZoom(100);
    f.view.setObjectInteraction(true);
    OverlayScene* scene = f.view.overlays();
    PointMarkerItem* marker = addMarker(f.view, 50, 40);
    int finished = 0;
    QObject::connect(scene, &OverlayScene::dragFinished, [&](OverlayItem*, QRect before) {
        ++finished;
        EXPECT_EQ(before, corners(50, 40, 50, 40));
    });
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 40));
    QTest::mouseMove(f.vp(), QPoint(60, 45));
    EXPECT_EQ(marker->corners(), corners(60, 45, 60, 45));
    QTest::keyClick(&f.view, Qt::Key_Escape);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scene->draggedItem(), nullptr);
    const int x = f.view.viewX();
    QTest::mouseMove(f.vp(), QPoint(80, 60));
    QTest::mouseRelease(f.vp(), Qt::LeftButton, Qt::NoModifier, QPoint(80, 60));
    EXPECT_EQ(marker->corners(), corners(60, 45, 60, 45));
    EXPECT_EQ(f.view.viewX(), x);
    EXPECT_EQ(finished, 1);
}

TEST(ImageView, MouseSignalsCarryButtonsAndShift)
{
    ViewFixture f;
    QStringList log;
    QObject::connect(&f.view, &ImageView::mousePressed, [&](QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
        log << QString("down %1,%2 %3 %4").arg(p.x()).arg(p.y()).arg(int(b)).arg(bool(m & Qt::ShiftModifier));
    });
    QObject::connect(&f.view, &ImageView::mouseReleased, [&](QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers m) {
        log << QString("up %1,%2 %3 %4").arg(p.x()).arg(p.y()).arg(int(b)).arg(bool(m & Qt::ShiftModifier));
    });
    QObject::connect(&f.view, &ImageView::mouseMoved, [&](QPoint p, Qt::MouseButtons, Qt::KeyboardModifiers) {
        log << QString("move %1,%2").arg(p.x()).arg(p.y());
    });
    QTest::mousePress(f.vp(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
    QTest::mouseMove(f.vp(), QPoint(7, 8));
    QTest::mouseRelease(f.vp(), Qt::RightButton, Qt::NoModifier, QPoint(7, 8));
    EXPECT_EQ(log, (QStringList{"down 5,6 1 1", "move 7,8", "up 7,8 2 0"}));
}

TEST(ImageView, PyramidLevelFollowsTheZoom)
{
    ViewFixture f(1000, 800);
    ASSERT_GE(f.view.pyramidLevelCount(), 4);
    const QImage& half = f.view.pyramidLevel(1);
    EXPECT_EQ(half.size(), QSize(500, 400));
    // Each halved pixel is the mean of its 2x2 block: red (2x, 2x+1) -> 2x + 0.5 rounded up.
    EXPECT_EQ(qRed(half.pixel(10, 3)), 21);
    EXPECT_EQ(qGreen(half.pixel(10, 3)), 7);
    struct Case {
        double zoom;
        int level;
    } cases[] = {{400, 0}, {100, 0}, {99, 0}, {50, 1}, {26, 1}, {25, 2}, {12.5, 3}, {10, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(f.view.pyramidLevelForZoom(c.zoom), c.level) << c.zoom;
}

// What is painted: the picture at the zoom, the object painter's say, outlines
// that keep their width, handles only around selected objects.
TEST(ImageView, PaintsPictureAndObjects)
{
    ViewFixture f(400, 300, QSize(200, 150));
    f.view.setZoom(400);
    f.view.setViewXY(40, 80);
    QImage shot = f.vp()->grab().toImage();
    // Screen (0, 0) shows picture pixel (10, 20); screen (7, 7) still pixel (11, 21) region.
    EXPECT_NEAR(qRed(shot.pixel(1, 1)), 10, 1);
    EXPECT_NEAR(qGreen(shot.pixel(1, 1)), 20, 1);
    EXPECT_NEAR(qRed(shot.pixel(41, 1)), 20, 1);

    f.view.setZoom(50);
    FrameItem* frame = addFrame(f.view, corners(0, 0, 400, 300));
    frame->setPenColor(QColor(0, 0, 255));
    frame->setPenWidth(2);
    // An item of its own kind draws itself in device pixels.
    struct Dot : OverlayItem {
        QRect seen;
        void drawOverlay(QPainter& p, const QRect& r, double) override
        {
            seen = r;
            p.fillRect(QRect(r.left() - 2, r.top() - 2, 5, 5), Qt::magenta);
        }
    };
    auto* point = new Dot;
    point->setCorners(corners(100, 100, 100, 100));
    f.view.overlays()->addOverlay(point);
    f.view.overlays()->setGripStyles(Qt::NoPen, Qt::NoBrush);
    frame->setChosen(true);
    shot = f.vp()->grab().toImage();
    EXPECT_EQ(point->seen, QRect(QPoint(50, 50), QPoint(50, 50)));
    EXPECT_EQ(shot.pixel(50, 50), QColor(Qt::magenta).rgb());
    EXPECT_EQ(shot.pixel(0, 75), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(1, 75), qRgb(0, 0, 255));
    EXPECT_NE(shot.pixel(2, 75), qRgb(0, 0, 255));
    EXPECT_EQ(shot.pixel(199, 75), qRgb(0, 0, 255));
    EXPECT_NE(shot.pixel(100, 1), qRgb(255, 255, 255));  // no handles with clear styles

    // Selected with handle styles: handles appear at the corners (black pen, white fill).
    f.view.overlays()->setGripStyles(Qt::SolidLine, Qt::SolidPattern);
    shot = f.vp()->grab().toImage();
    EXPECT_EQ(shot.pixel(97, 1), qRgb(0, 0, 0));         // the top edge's middle handle: outline
    EXPECT_EQ(shot.pixel(100, 1), qRgb(255, 255, 255));  // and fill, over the frame's outline
}

// Around a picture smaller than the view: the window's colour, also after it changes.
TEST(ImageView, BackgroundFollowsTheWindowColour)
{
    ViewFixture f(40, 30, QSize(200, 100));
    QPalette palette = f.view.palette();
    palette.setColor(QPalette::Window, QColor(1, 2, 3));
    f.view.setPalette(palette);
    const QImage shot = f.vp()->grab().toImage();
    EXPECT_EQ(shot.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(shot.pixel(100, 50), f.view.bitmap().pixel(20, 15));   // the picture, centred
}

}  // namespace tessaryx
