/*
 * Builds the About dialog: a painted banner, a body of text and link rows, and a white strip with
 * a linked logo and the OK button. TLinkLabel wraps a QLabel and opens its address through
 * Ui().OpenUrl on a left release inside itself. The version text is filled in each time the dialog
 * is shown.
 */
#include "frmabout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "appinfo.h"
#include "uiservice.h"

// Zero margins and a fixed size policy keep the link as wide as its text, so it lines up with the
// labels beside it in a row.
TLinkLabel::TLinkLabel(const QString& text, const QString& url, QWidget* parent)
    : QWidget(parent), FUrl(url), FLabel(new QLabel(text, this))
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(FLabel);
    QPalette pal = FLabel->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    FLabel->setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The release must land inside the widget, so pressing and then dragging off does not open the
// link.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Ui().OpenUrl(QUrl(FUrl));
    QWidget::mouseReleaseEvent(event);
}

namespace {

// The blue banner with the program icon and name.
class TAboutBanner : public QWidget {
public:
    explicit TAboutBanner(QWidget* parent) : QWidget(parent) { setFixedHeight(60); }

protected:
    // Paints a left-to-right gradient, the 48-pixel icon with a 6-pixel margin, the title at 1.8
    // times the font size in bold, and a subtitle in the normal font below.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, QColor(0x1f, 0x4e, 0x9a));
        g.setColorAt(1, QColor(0x5b, 0x8f, 0xd6));
        p.fillRect(rect(), g);
        QIcon(QStringLiteral(":/resources/icons/tessaryx.svg")).paint(&p, QRect(6, 6, 48, 48));
        p.setPen(Qt::white);
        QFont big = font();
        big.setPointSizeF(font().pointSizeF() * 1.8);
        big.setBold(true);
        p.setFont(big);
        p.drawText(QRect(62, 4, width() - 66, 32), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("API Калвон.Карт"));
        p.setFont(font());
        p.drawText(QRect(64, 34, width() - 68, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Подготовка слоя тайлов"));
    }
};

// Zero spacing lets adjacent labels and links read as one line of text.
QHBoxLayout* Row(QVBoxLayout* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    parent->addLayout(row);
    return row;
}

}  // namespace

// Fixed at 404 by 264 pixels, without the context-help button.
Tfabout::Tfabout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(404, 264);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new TAboutBanner(this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 6);
    body->setSpacing(6);
    root->addLayout(body);

    lVer = new QLabel(QStringLiteral("Версия "), this);
    body->addWidget(lVer);

    auto* maker = Row(body);
    maker->addWidget(new QLabel(QStringLiteral("Сделано в компании "), this));
    lMaker = new TLinkLabel(QStringLiteral("«Пелмо» "), kMakerUrl, this);
    maker->addWidget(lMaker);
    maker->addWidget(new QLabel(QStringLiteral("специально для Калвона"), this));
    maker->addStretch();

    auto* gdal = new QLabel(QStringLiteral("Работа с растрами и проекциями: библиотека GDAL/OGR,"), this);
    body->addWidget(gdal);
    auto* osgeo = Row(body);
    osgeo->addWidget(new QLabel(QStringLiteral("© "), this));
    lOSGeo = new TLinkLabel(QStringLiteral("Open Source Geospatial Foundation"), kOSGeoUrl, this);
    osgeo->addWidget(lOSGeo);
    osgeo->addStretch();

    auto* api = Row(body);
    api->addWidget(new QLabel(QStringLiteral("API Калвон.Карт: "), this));
    lApi = new TLinkLabel(kApiHomeUrl, kApiHomeUrl, this);
    api->addWidget(lApi);
    api->addStretch();
    body->addStretch();

    auto* strip = new QWidget(this);
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, Qt::white);
    strip->setPalette(pal);
    strip->setFixedHeight(44);
    auto* stripLay = new QHBoxLayout(strip);
    stripLay->setContentsMargins(12, 6, 12, 6);
    imLogo = new TLinkLabel(QString(), kCompanyUrl, strip);
    // The logo is the SVG rendered at 96 by 28 and set on the link's inner label, so clicking it
    // opens the link.
    imLogo->Label()->setPixmap(QIcon(QStringLiteral(":/resources/icons/logo.svg")).pixmap(QSize(96, 28)));
    stripLay->addWidget(imLogo);
    stripLay->addStretch();
    bOK = new QPushButton(QStringLiteral("&OK"), strip);
    bOK->setDefault(true);
    stripLay->addWidget(bOK);
    root->addWidget(strip);

    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Sets the version text before each show, so it is never shown stale.
void Tfabout::showEvent(QShowEvent* event)
{
    lVer->setText(QStringLiteral("Версия %1").arg(GetMyVersion()));
    QDialog::showEvent(event);
}
