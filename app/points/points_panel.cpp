/*
 * Builds the side panel from top to bottom: a strip with the linking check box and the
 * transformation list, then one grid cell holding both the point grid and a "linking off" label,
 * then the command buttons. The check box's toggled signal swaps which of the two widgets in that
 * cell is visible. Each button is driven by a QAction, so the panel holds no command logic of its
 * own. sizeHint widens the panel to the grid's width even while the label is the one showing.
 */
#include "app/points/points_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/points/point_grid.h"
#include "engine/points/transformation.h"

namespace tessaryx {

namespace {

// A push button that runs a command and follows its enabled state.
QPushButton* commandButton(QAction* action, QWidget* parent)
{
    auto* button = new QPushButton(action->text(), parent);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button follows later changes of the action through this connection; the direct
    // setEnabled below covers the state at creation, before any change is reported.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    button->setEnabled(action->isEnabled());
    return button;
}

}  // namespace

PointsPanel::PointsPanel(ControlPointModel* model, const Commands& commands, QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 4);
    layout->setSpacing(4);

    auto* strip = new QWidget(this);
    strip->setFixedHeight(25);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(6, 0, 0, 0);
    m_linkingBox = new QCheckBox(QStringLiteral("Привязка"), strip);
    stripLayout->addWidget(m_linkingBox);
    stripLayout->addStretch(1);
    m_transformationBox = new QComboBox(strip);
    m_transformationBox->setObjectName(QStringLiteral("transformationBox"));
    // Items are added in kTransformations order, so a combo index maps to a transformation by
    // position.
    for (Transformation t : kTransformations)
        m_transformationBox->addItem(transformationName(t));
    m_transformationBox->setToolTip(QStringLiteral("Преобразование изображения по точкам привязки"));
    stripLayout->addWidget(m_transformationBox);
    layout->addWidget(strip);

    // The grid and the text behind it share one cell; the box shows one of them.
    auto* gridPanel = new QWidget(this);
    auto* gridLayout = new QGridLayout(gridPanel);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    m_linkingOffLabel = new QLabel(QStringLiteral("Привязка отключена"), gridPanel);
    m_linkingOffLabel->setAlignment(Qt::AlignCenter);
    // The label and the grid both sit in cell 0,0 and overlap; only their visibility decides which
    // one is seen.
    gridLayout->addWidget(m_linkingOffLabel, 0, 0);
    m_grid = new PointGrid(model, gridPanel);
    m_grid->setEmptyText(QStringLiteral("Нет точек привязки"));
    gridLayout->addWidget(m_grid, 0, 0);
    // Hidden to match the check box, which starts unchecked; the lambda below reacts only to later
    // toggles.
    m_grid->hide();
    layout->addWidget(gridPanel, 1);
    connect(m_linkingBox, &QCheckBox::toggled, this, [this](bool on) {
        m_grid->setVisible(on);
        m_linkingOffLabel->setVisible(!on);
    });

    auto* pair = new QHBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(commandButton(commands.add, this));
    pair->addWidget(commandButton(commands.remove, this));
    layout->addLayout(pair);
    layout->addWidget(commandButton(commands.load, this));
    layout->addWidget(commandButton(commands.save, this));
}

QSize PointsPanel::sizeHint() const
{
    QSize size = QWidget::sizeHint();
    const QMargins margins = layout()->contentsMargins();
    // QWidget's own hint leaves out the hidden grid, so the grid's width plus the layout's side
    // margins (0 + 4 = 4 pixels) is taken when it is larger.
    size.setWidth(std::max(size.width(), m_grid->sizeHint().width() + margins.left() + margins.right()));
    return size;
}

}  // namespace tessaryx
