#pragma once
// TfExport: the export settings dialog. It chooses the file the tiler reads,
// hands the control points to the tiler, offers the zoom levels the picture's
// detail allows, keeps the user's choices in the settings and starts the run
// in its progress dialog.
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class TfProgress;

// One control point as the main window's table holds it.
struct TExportPoint {
    double geox = 0;  // longitude
    double geoy = 0;  // latitude
    int imgx = 0;
    int imgy = 0;
};

// What the dialog and its run take from the main window. The main window is
// blocked while the dialog is up, so a snapshot stays true for its whole life.
struct TExportSource {
    QString fileName;                 // the picture file opened in the main window
    std::function<QImage()> picture;  // the picture as shown, for the PNG copy of a file the tiler cannot read
    QRect frame;                      // the export frame: left, top, width, height in picture pixels
    QSize imageSize;                  // width and height of the shown picture
    bool linking = false;             // "Привязка" is checked
    std::vector<TExportPoint> points;
    QString* namelayer = nullptr;     // the layer title the main window keeps for the program's run
};

class TfExport : public QDialog {
    Q_OBJECT
public:
    static constexpr int WM_CLOSEEXPORT = QEvent::User + 666;

    explicit TfExport(const TExportSource& source, QWidget* parent = nullptr);
    ~TfExport() override;

    const TExportSource& Source() const { return FSource; }

    // ---- controls ----
    QLineEdit* eDir = nullptr;
    QPushButton* bDir = nullptr;
    QLineEdit* eMaskfile = nullptr;
    QCheckBox* cbHTML = nullptr;
    QLineEdit* eHTMLfile = nullptr;
    QComboBox* cbMaxZoom = nullptr;
    QComboBox* cbCountZoom = nullptr;
    QRadioButton* rbJPEG = nullptr;
    QRadioButton* rbPNG = nullptr;
    QGroupBox* gbColorTransp = nullptr;
    QWidget* pTransp = nullptr;
    QSlider* tbTransparent = nullptr;
    QWidget* pColor = nullptr;
    QPushButton* bColor = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* eAPIkey = nullptr;
    QLineEdit* eName = nullptr;
    QComboBox* cbLayer = nullptr;
    QCheckBox* cbItemDir = nullptr;
    QCheckBox* cbItemMiniMap = nullptr;
    QCheckBox* cbItemToolBar = nullptr;
    QCheckBox* cbItemScalemouse = nullptr;
    QCheckBox* cbItemScaleSegment = nullptr;
    QAction* aGo = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

    // ---- state ----
    QString truefn;     // the file the tiler reads: the picture file or its PNG copy
    QString StubName;   // the temporary PNG copy; empty when none was made
    TfProgress* frm_progress = nullptr;
    // Run counters, used by the progress dialog.
    int tileNo = 0;
    double starttime = 0;   // days
    double counttime = 0;   // thousandths of a day, measured once per dialog

    // The fill colour (0x00BBGGRR) and the text colour of its button.
    uint32_t ColorB() const { return FColor; }
    QColor ColorBText() const;
    void ChangeColorB(uint32_t c);

    void LoadParam();
    void SaveParam();
    void ShowPanel();
    void cbHTMLClick();
    void cbMaxZoomPropertiesChange();
    void bColorClick();
    void bDirClick();
    void Label12Click();
    // Recomputes the enabled state of "&Готово".
    void updateActions();
    void aGoExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void NewFileName();
    void FormShow();
    void CreateControls();

    TExportSource FSource;
    uint32_t FColor = 0;
    uint32_t FLastDialogColor = 0;  // the colour dialog starts from the last confirmed colour
    bool FShown = false;
};
