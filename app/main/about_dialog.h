#pragma once
// The About box: program name, version, maker and credits with their links.
#include <QDialog>

class QLabel;

namespace tessaryx {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_versionLabel = nullptr;
};

}  // namespace tessaryx
