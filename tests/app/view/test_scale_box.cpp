// The scale box and the zoom commands of the main window, against a stand-in
// image view: the scale rule, the zoom steps, the wheel and the fitting.
#include "app_test_util.h"
#include "app/view/scale_box.h"
#include "app/view/zoom_rules.h"
#include "app/view/zoomable_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tessaryx {

namespace {

using Command = MainWindow::Command;

// Behaves as the image view does towards the scale box: ignores a zoom <= 0
// or equal to the current one, and reports a wheel step before taking it.
class FakeZoomView : public ZoomableView {
public:
    double zoomValue = 100;
    double fit = 37.5;
    std::vector<double> requests;   // every setZoom call, ignored ones included
    bool throwOnSet = false;

    double zoom() const override { return zoomValue; }
    void setZoom(double percent) override
    {
        requests.push_back(percent);
        if (throwOnSet)
            throw std::runtime_error("Сбой вида");
        if (percent <= 0 || percent == zoomValue)
            return;
        zoomValue = percent;
    }
    double fittingZoom() const override { return fit; }

    void wheelForward(ScaleBox& scale)
    {
        scale.showZoomBeforeWheelStep();
        zoomValue += wheelZoomStep(zoomValue);
    }
};

// A window with a picture open whose scale box works on the stand-in view.
class ScaleBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scale().setView(&view);
        ASSERT_TRUE(writePicture(dir.filePath("p.png"), QSize(40, 30), Qt::gray));
        window.openPicture(dir.filePath("p.png"));
        window.updateActions();
        ASSERT_TRUE(window.picture().isLoaded());
        ASSERT_TRUE(box()->isEnabled());
        view.requests.clear();
    }

    ScaleBox& scale() { return window.scaleBox(); }
    QComboBox* box() { return scale().comboBox(); }

    // Types into the scale box as a user does and confirms with Enter.
    void type(const QString& text)
    {
        QLineEdit* edit = box()->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    FakeUi ui;
    QTemporaryDir dir;
    MainWindow window;
    FakeZoomView view;
};

}  // namespace

TEST_F(ScaleBoxTest, TypedScaleTable)
{
    const struct {
        const char* typed;
        const char* shown;
        double zoomFactor;
        double viewZoom;
        bool error;
    } cases[] = {
        {"150", "150%", 150, 150, false},
        {"12.5%", "12.5%", 12.5, 12.5, false},
        {"abc", "abc%", 100, 100, true},
        {"0", "0%", 0, 100, false},
        {"-20", "-20%", -20, 100, false},
        {"", "%", 100, 100, false},
    };
    for (const auto& c : cases) {
        // Start from 100 % and a text different from the one typed, so that Enter commits it.
        scale().setText("100%");
        ASSERT_EQ(view.zoomValue, 100);
        view.requests.clear();
        ui.calls.clear();

        type(QString::fromUtf8(c.typed));
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(scale().text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(scale().zoomFactor(), c.zoomFactor);
        EXPECT_EQ(view.zoomValue, c.viewZoom);
        ASSERT_FALSE(view.requests.empty());   // the zoom is applied, also after an error
        EXPECT_EQ(view.requests.back(), c.zoomFactor);
        if (c.error) {
            ASSERT_EQ(ui.count("message"), 1);
            EXPECT_EQ(ui.last("message")->text, QString("Указано неверное значение"));
            EXPECT_EQ(ui.last("message")->caption, QString("Указание масштаба"));
            EXPECT_EQ(ui.last("message")->icon, QMessageBox::Critical);
        } else {
            EXPECT_EQ(ui.count("message"), 0);
        }
    }
}

TEST_F(ScaleBoxTest, TypingAnItemTextSelectsTheItem)
{
    type("150");
    EXPECT_EQ(scale().itemIndex(), 5);
    EXPECT_EQ(box()->currentIndex(), 5);
    type("151");
    EXPECT_EQ(scale().itemIndex(), -1);
    EXPECT_EQ(view.zoomValue, 151);
}

TEST_F(ScaleBoxTest, ZeroOrNegativeIsKeptAndZoomInStartsFromIt)
{
    const double fitted = view.zoomValue;
    type("0");
    EXPECT_EQ(scale().zoomFactor(), 0);
    EXPECT_EQ(view.zoomValue, fitted);   // the view keeps its zoom
    trigger(window, Command::ZoomIn);
    EXPECT_EQ(scale().text(), QString("10%"));
    EXPECT_EQ(scale().itemIndex(), 0);
    EXPECT_EQ(view.zoomValue, 10);

    type("-20");
    trigger(window, Command::ZoomIn);
    EXPECT_EQ(scale().zoomFactor(), -10);
    EXPECT_EQ(scale().text(), QString("-10%"));
    EXPECT_EQ(view.zoomValue, 10);
}

TEST_F(ScaleBoxTest, ZoomOutStopsAtTen)
{
    type("15");
    trigger(window, Command::ZoomOut);
    EXPECT_EQ(scale().text(), QString("10%"));
    EXPECT_EQ(scale().zoomFactor(), 10);
    EXPECT_EQ(view.zoomValue, 10);

    // At 10 the same text is written again, so nothing else happens.
    view.requests.clear();
    trigger(window, Command::ZoomOut);
    EXPECT_EQ(scale().text(), QString("10%"));
    EXPECT_EQ(scale().zoomFactor(), 10);
    EXPECT_TRUE(view.requests.empty());
}

TEST_F(ScaleBoxTest, ZoomInHasNoUpperBoundAndSelectsMatchingItems)
{
    scale().selectItem(6);   // 200%
    EXPECT_EQ(view.zoomValue, 200);
    trigger(window, Command::ZoomIn);
    EXPECT_EQ(scale().text(), QString("210%"));
    EXPECT_EQ(scale().itemIndex(), -1);
    EXPECT_EQ(box()->currentIndex(), -1);
    EXPECT_EQ(view.zoomValue, 210);

    type("90");
    trigger(window, Command::ZoomIn);
    EXPECT_EQ(scale().text(), QString("100%"));
    EXPECT_EQ(scale().itemIndex(), kScaleItem100);
    EXPECT_EQ(view.zoomValue, 100);
}

TEST_F(ScaleBoxTest, WheelLeavesTheBoxOneStepBehind)
{
    scale().selectItem(kScaleItem100);
    ASSERT_EQ(view.zoomValue, 100);
    view.wheelForward(scale());
    EXPECT_EQ(view.zoomValue, 108);
    EXPECT_EQ(scale().text(), QString("100%"));
    view.wheelForward(scale());
    EXPECT_EQ(view.zoomValue, 117);
    EXPECT_EQ(scale().text(), QString("108%"));
    EXPECT_EQ(scale().zoomFactor(), 108);
}

// After a fit the box shows the zoom the fit arrived at, so "Изображение
// полностью" and "100%" can both be chosen again.
TEST_F(ScaleBoxTest, FitShowsTheZoomItArrivedAt)
{
    trigger(window, Command::FitPicture);
    EXPECT_EQ(scale().itemIndex(), -1);
    EXPECT_EQ(scale().text(), QString("38%"));
    EXPECT_EQ(box()->currentText(), QString("38%"));
    EXPECT_EQ(scale().zoomFactor(), 37.5);
    EXPECT_EQ(view.zoomValue, 37.5);

    // The window was made larger: fitting again takes the new size.
    view.fit = 80;
    trigger(window, Command::FitPicture);
    EXPECT_EQ(view.zoomValue, 80);
    EXPECT_EQ(scale().text(), QString("80%"));

    trigger(window, Command::Zoom100);
    EXPECT_EQ(scale().text(), QString("100%"));
    EXPECT_EQ(view.zoomValue, 100);

    // A fit that lands on an item's zoom selects that item.
    view.fit = 50;
    trigger(window, Command::FitPicture);
    EXPECT_EQ(scale().itemIndex(), 2);
    EXPECT_EQ(scale().text(), QString("50%"));
}

TEST_F(ScaleBoxTest, ChoosingAnItemWithTheKeyboard)
{
    scale().selectItem(kScaleItem100);
    QTest::keyClick(box(), Qt::Key_Down);
    EXPECT_EQ(scale().itemIndex(), 5);
    EXPECT_EQ(scale().zoomFactor(), 150);
    EXPECT_EQ(view.zoomValue, 150);
}

TEST_F(ScaleBoxTest, NothingHappensWithoutAPicture)
{
    scale().setPictureLoaded(false);
    const double before = scale().zoomFactor();
    scale().selectItem(6);
    EXPECT_EQ(scale().zoomFactor(), before);
    EXPECT_TRUE(view.requests.empty());
}

// A picture opened is fitted, and the box tells the zoom, whatever item was chosen before.
TEST_F(ScaleBoxTest, ZoomAfterOpen)
{
    EXPECT_EQ(scale().itemIndex(), -1);
    EXPECT_EQ(scale().text(), QString("38%"));
    EXPECT_EQ(view.zoomValue, 37.5);
    EXPECT_EQ(scale().zoomFactor(), 37.5);

    scale().selectItem(kScaleItem100);
    view.fit = 41.2;
    scale().zoomAfterOpen();
    EXPECT_EQ(scale().text(), QString("41%"));
    EXPECT_EQ(scale().itemIndex(), -1);
    EXPECT_EQ(view.zoomValue, 41.2);
    EXPECT_EQ(scale().zoomFactor(), 41.2);
    // "100%" then works.
    trigger(window, Command::Zoom100);
    EXPECT_EQ(view.zoomValue, 100);
}

// The longest item, "Изображение полностью", fits both the box and its list.
TEST_F(ScaleBoxTest, WideEnoughForEveryItem)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLineEdit* edit = box()->lineEdit();
    for (int i = 0; i < box()->count(); ++i) {
        const QString item = box()->itemText(i);
        SCOPED_TRACE(item.toStdString());
        // The editor's text area keeps 2 pixels on each side and one for the cursor.
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(item) + 5);
    }
    box()->showPopup();
    QAbstractItemView* list = box()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 1000));
    for (int i = 0; i < box()->count(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        EXPECT_GE(list->visualRect(index).width(), list->sizeHintForIndex(index).width()) << i;
    }
    box()->hidePopup();
}

TEST_F(ScaleBoxTest, ExceptionInACommandIsShownAsAnError)
{
    view.throwOnSet = true;
    trigger(window, Command::ZoomIn);
    ASSERT_EQ(ui.count("error"), 1);
    EXPECT_EQ(ui.last("error")->text, QString("Сбой вида"));
    // The box goes on working afterwards.
    view.throwOnSet = false;
    type("150");
    EXPECT_EQ(view.zoomValue, 150);
}

}  // namespace tessaryx
