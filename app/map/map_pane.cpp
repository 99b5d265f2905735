/*
 * Builds the reference map pane: a map view with the warped picture drawn over it, a tile source
 * box with an address field for a template of the user's own, and the overlay's toggle and opacity
 * slider. The constructor restores every choice from the settings before it connects the controls,
 * so only later changes by the user are stored. A chosen source always goes to the view and to the
 * settings together.
 */
#include "app/map/map_pane.h"

#include "app/map/map_source.h"
#include "app/map/map_view.h"
#include "app/map/tile_fetcher.h"
#include "app/map/warp_overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tessaryx {

namespace {

// Settings keys for the overlay's visibility and opacity; the tile source itself is read and
// written by the map source functions.
const QString kOverlayKey = QStringLiteral("ReferenceMap/Overlay");
const QString kOpacityKey = QStringLiteral("ReferenceMap/Opacity");
const QString kCustomText = QStringLiteral("Свой адрес…");
// Shown under the address field only after a non-empty address has failed the template check.
const QString kCustomHint = QStringLiteral("Нужен адрес http:// или https:// с {z}, {x} и {y}");

}  // namespace

QString MapPane::defaultCacheDir()
{
    // Tiles go to a tiles subfolder of the platform's per-application cache location; the
    // constructor uses it when it gets an empty folder.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles");
}

MapPane::MapPane(QWidget* parent, const QString& cacheDir) : QWidget(parent)
{
    m_view = new MapView(cacheDir.isEmpty() ? defaultCacheDir() : cacheDir, this);
    // The overlay is a child of the view and refreshes each time the view reports a change.
    m_overlay = new WarpOverlay(m_view);
    connect(m_view, &MapView::viewChanged, m_overlay, &WarpOverlay::refresh);

    m_sources = new QComboBox(this);
    m_sources->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_sources->setMinimumContentsLength(6);
    for (const MapSource& s : builtInMapSources())
        m_sources->addItem(s.name, s.id);
    // The custom entry comes after the built-in sources and carries the same id as a stored custom
    // source, so findData below can select it.
    m_sources->addItem(kCustomText, QStringLiteral("custom"));
    m_custom = new QLineEdit(this);
    m_custom->setPlaceholderText(QStringLiteral("https://…/{z}/{x}/{y}.png"));
    m_customHint = new QLabel(kCustomHint, this);
    m_customHint->setStyleSheet(QStringLiteral("color: #a00000"));
    m_showOverlay = new QCheckBox(QStringLiteral("Изображение поверх карты"), this);
    m_opacity = new QSlider(Qt::Horizontal, this);
    m_opacity->setRange(0, 100);
    m_opacity->setMaximumWidth(140);
    m_opacity->setMinimumWidth(40);
    m_opacityText = new QLabel(this);

    m_custom->setMinimumWidth(60);
    m_showOverlay->setMinimumWidth(40);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Подложка для привязки:"), this));
    top->addWidget(m_sources, 1);
    auto* second = new QHBoxLayout;
    second->addWidget(m_showOverlay);
    second->addStretch(1);
    second->addWidget(m_opacity);
    second->addWidget(m_opacityText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_custom);
    layout->addWidget(m_customHint);
    layout->addLayout(second);
    // Stretch 1 gives the map all the height the rows above leave.
    layout->addWidget(m_view, 1);

    QSettings settings;
    const MapSource stored = storedMapSource();
    // findData returns -1 for an id that is not in the box; clamping to 0 then selects the first
    // built-in source.
    m_sources->setCurrentIndex(std::max(0, m_sources->findData(stored.id)));
    if (stored.id == QLatin1String("custom"))
        m_custom->setText(stored.urlTemplate);
    // The address field appears only with the custom entry. The hint starts hidden until an
    // address is rejected.
    m_custom->setVisible(stored.id == QLatin1String("custom"));
    m_customHint->hide();
    m_view->setSource(stored);
    m_showOverlay->setChecked(settings.value(kOverlayKey, true).toBool());
    // A stored value outside 0..100 is clamped. The default of 60 gives an opacity of 0.6 and the
    // text "60 %".
    m_opacity->setValue(std::clamp(settings.value(kOpacityKey, 60).toInt(), 0, 100));
    m_overlay->setVisible(m_showOverlay->isChecked());
    m_overlay->setOpacity(m_opacity->value() / 100.0);
    m_opacityText->setText(QStringLiteral("%1 %").arg(m_opacity->value()));

    // These are connected only after the stored state is applied, so setting the controls above
    // neither switches the source nor rewrites the settings.
    connect(m_sources, &QComboBox::currentIndexChanged, this, &MapPane::sourceChosen);
    connect(m_custom, &QLineEdit::editingFinished, this, &MapPane::customEntered);
    connect(m_showOverlay, &QCheckBox::toggled, this, [this](bool on) {
        m_overlay->setVisible(on);
        QSettings().setValue(kOverlayKey, on);
    });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        m_overlay->setOpacity(value / 100.0);
        m_opacityText->setText(QStringLiteral("%1 %").arg(value));
        QSettings().setValue(kOpacityKey, value);
    });
}

void MapPane::sourceChosen()
{
    const QString id = m_sources->currentData().toString();
    const bool custom = id == QLatin1String("custom");
    m_custom->setVisible(custom);
    if (custom) {
        // Choosing the custom entry focuses the field and tries its current text at once, so an
        // address typed earlier takes effect again without retyping.
        m_custom->setFocus();
        customEntered();
        return;
    }
    m_customHint->hide();
    // The chosen id is looked up among the built-in sources.
    for (const MapSource& s : builtInMapSources())
        if (s.id == id) {
            m_view->setSource(s);
            storeMapSource(s);
        }
}

void MapPane::customEntered()
{
    // Blanks at either end are dropped before the check. An empty field hides the hint and keeps
    // the current source; a non-empty invalid address shows the hint and also keeps it.
    const QString url = m_custom->text().trimmed();
    const bool valid = isValidTileUrlTemplate(url);
    m_customHint->setVisible(!url.isEmpty() && !valid);
    if (!valid)
        return;
    const MapSource source = customMapSource(url);
    m_view->setSource(source);
    storeMapSource(source);
}

}  // namespace tessaryx
