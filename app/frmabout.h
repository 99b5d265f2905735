#pragma once
// The About box: program name, version, maker and credits with their links.
#include <QDialog>

class QLabel;
class QPushButton;

// A text link: navy, hand cursor, opens its address through Ui().OpenUrl.
class TLinkLabel : public QWidget {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    QString Url() const { return FUrl; }
    QLabel* Label() const { return FLabel; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString FUrl;
    QLabel* FLabel;
};

class Tfabout : public QDialog {
    Q_OBJECT
public:
    explicit Tfabout(QWidget* parent = nullptr);

    QLabel* lVer = nullptr;             // "Версия …"
    TLinkLabel* lMaker = nullptr;       // «Пелмо»
    TLinkLabel* lOSGeo = nullptr;       // Open Source Geospatial Foundation
    TLinkLabel* lApi = nullptr;         // the map API's home page
    TLinkLabel* imLogo = nullptr;       // the company's logo
    QPushButton* bOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
