// The reference map pane's choices: the tile source, an address of the
// user's own, the warped picture's toggle and opacity, all kept.
#include "app/map/map_pane.h"
#include "app/map/map_view.h"
#include "app/map/warp_overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaryx;

namespace {

// The panes are never shown here: no tile is asked of a public server.
class MapPaneTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(QStringLiteral("ReferenceMap")); }
    QTemporaryDir cache;
};

TEST_F(MapPaneTest, StartsWithOpenStreetMapAndItsAttribution)
{
    MapPane pane(nullptr, cache.path());
    EXPECT_EQ(pane.view()->source().id, QStringLiteral("osm"));
    EXPECT_EQ(pane.view()->source().attribution, QStringLiteral("© участники OpenStreetMap"));
    EXPECT_FALSE(pane.customAddress()->isVisibleTo(&pane));
    EXPECT_TRUE(pane.overlayToggle()->isChecked());
}

TEST_F(MapPaneTest, EveryChoiceIsKeptForTheNextWindow)
{
    {
        MapPane pane(nullptr, cache.path());
        pane.sourceBox()->setCurrentIndex(pane.sourceBox()->findData(QStringLiteral("esri-imagery")));
        EXPECT_TRUE(pane.view()->source().attribution.contains(QStringLiteral("Esri")));
        pane.overlayToggle()->setChecked(false);
        pane.opacitySlider()->setValue(35);
        EXPECT_FALSE(pane.overlay()->isVisible());
        EXPECT_DOUBLE_EQ(pane.overlay()->opacity(), 0.35);
    }
    {
        MapPane pane(nullptr, cache.path());
        EXPECT_EQ(pane.view()->source().id, QStringLiteral("esri-imagery"));
        EXPECT_FALSE(pane.overlayToggle()->isChecked());
        EXPECT_EQ(pane.opacitySlider()->value(), 35);
        // An address of one's own: a wrong one is refused with a hint, a right one taken and kept.
        pane.sourceBox()->setCurrentIndex(pane.sourceBox()->findData(QStringLiteral("custom")));
        EXPECT_TRUE(pane.customAddress()->isVisibleTo(&pane));
        pane.customAddress()->setText(QStringLiteral("tiles.example.org/{z}/{x}.png"));
        emit pane.customAddress()->editingFinished();
        EXPECT_EQ(pane.view()->source().id, QStringLiteral("esri-imagery"));
        pane.customAddress()->setText(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        emit pane.customAddress()->editingFinished();
        EXPECT_EQ(pane.view()->source().urlTemplate, QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        EXPECT_EQ(pane.view()->source().attribution, QStringLiteral("Подложка: 127.0.0.1"));
    }
    MapPane pane(nullptr, cache.path());
    EXPECT_EQ(pane.sourceBox()->currentData().toString(), QStringLiteral("custom"));
    EXPECT_EQ(pane.customAddress()->text(), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    EXPECT_EQ(pane.view()->source().urlTemplate, QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

}  // namespace
