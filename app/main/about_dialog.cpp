/*
 * Builds the About dialog: a painted banner at the top, a body of text rows with clickable links,
 * and a white bottom strip with a clickable logo and an OK button. The constructor lays everything
 * out once at a fixed size. Each row that mixes plain labels and links is a horizontal layout with
 * no spacing, so that its pieces read as one line of text. The version label starts as a bare
 * prefix, and showEvent fills in the number each time the dialog appears.
 */
#include "app/main/about_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main/app_info.h"
#include "app/main/link_label.h"

namespace tessaryx {

namespace {

// The blue banner with the program icon and name.
class AboutBanner : public QWidget {
public:
    // A height of 60 fits the 48-pixel icon drawn at y 6, with 6 pixels left below it.
    explicit AboutBanner(QWidget* parent) : QWidget(parent) { setFixedHeight(60); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs left to right across the current width and is rebuilt on every paint,
        // so it stretches with the widget.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x1f, 0x4e, 0x9a));
        g.setColorAt(1, QColor(0x5b, 0x8f, 0xd6));
        p.fillRect(rect(), g);
        QIcon(QStringLiteral(":/resources/icons/tessaryx.svg")).paint(&p, QRect(6, 6, 48, 48));
        p.setPen(Qt::white);
        QFont big = font();
        // The title is bold at 1.8 times the widget font's size; an 8-point font, for example,
        // gives a 14.4-point title.
        big.setPointSizeF(font().pointSizeF() * 1.8);
        big.setBold(true);
        p.setFont(big);
        // Both text boxes start to the right of the icon, which ends at x 54, and stop a few
        // pixels short of the right edge.
        p.drawText(QRect(62, 4, width() - 66, 32), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("API Калвон.Карт"));
        p.setFont(font());
        p.drawText(QRect(64, 34, width() - 68, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Подготовка слоя тайлов"));
    }
};

// The returned row is already added to the parent, which takes ownership of it. Zero spacing lets
// a label's text run straight into the link next to it.
QHBoxLayout* addRow(QVBoxLayout* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    parent->addLayout(row);
    return row;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О программе"));
    // Of the 264 pixels of height, the 60-pixel banner and the 44-pixel strip leave 160 for the
    // body.
    setFixedSize(404, 264);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* root = new QVBoxLayout(this);
    // With no root margins or spacing, the banner and the strip reach the dialog's edges and touch
    // the body.
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new AboutBanner(this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 6);
    body->setSpacing(6);
    root->addLayout(body);

    // Only the prefix is set here; showEvent replaces the text with the full version line.
    m_versionLabel = new QLabel(QStringLiteral("Версия "), this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    body->addWidget(m_versionLabel);

    auto* maker = addRow(body);
    maker->addWidget(new QLabel(QStringLiteral("Сделано в компании "), this));
    maker->addWidget(new LinkLabel(QStringLiteral("«Пелмо» "), kMakerUrl, this));
    maker->addWidget(new QLabel(QStringLiteral("специально для Калвона"), this));
    // The trailing stretch keeps the row's pieces packed to the left instead of spread across the
    // width.
    maker->addStretch();

    auto* gdal = new QLabel(QStringLiteral("Работа с растрами и проекциями: библиотека GDAL/OGR,"), this);
    body->addWidget(gdal);
    auto* osgeo = addRow(body);
    osgeo->addWidget(new QLabel(QStringLiteral("© "), this));
    osgeo->addWidget(new LinkLabel(QStringLiteral("Open Source Geospatial Foundation"), kOSGeoUrl, this));
    osgeo->addStretch();

    auto* api = addRow(body);
    api->addWidget(new QLabel(QStringLiteral("API Калвон.Карт: "), this));
    api->addWidget(new LinkLabel(kApiHomeUrl, kApiHomeUrl, this));
    api->addStretch();
    // This stretch pushes the rows to the top and leaves the spare height below the last row.
    body->addStretch();

    auto* strip = new QWidget(this);
    // A plain child widget paints its palette's Window colour only when auto-fill is on; without
    // it the strip would not be white.
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, Qt::white);
    strip->setPalette(pal);
    strip->setFixedHeight(44);
    auto* stripLay = new QHBoxLayout(strip);
    stripLay->setContentsMargins(12, 6, 12, 6);
    // The link is given no text; its label shows the logo picture instead, so the picture itself
    // is what gets clicked.
    auto* logo = new LinkLabel(QString(), kCompanyUrl, strip);
    logo->label()->setPixmap(QIcon(QStringLiteral(":/resources/icons/logo.svg")).pixmap(QSize(96, 28)));
    stripLay->addWidget(logo);
    stripLay->addStretch();
    auto* ok = new QPushButton(QStringLiteral("&OK"), strip);
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    stripLay->addWidget(ok);
    root->addWidget(strip);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The text is set before the base showEvent runs, so it is in place when the dialog first paints.
void AboutDialog::showEvent(QShowEvent* event)
{
    m_versionLabel->setText(QStringLiteral("Версия %1").arg(programVersion()));
    QDialog::showEvent(event);
}

}  // namespace tessaryx
