// The picture side of the main window: the image view, opening a picture, the export frame.
#include "frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QPalette>
#include <QSplitter>

#include <cmath>

#include "appinfo.h"
#include "imageview.h"
#include "pointtable.h"
#include "uiservice.h"

namespace {

const QString kPrompt = QStringLiteral("Загрузите изображение для начала работы.");
const QString kOpenCaption = QStringLiteral("Открытие изображения");

// The picture open dialog's filter: every picture format together, each one
// alone, and all files.
const QString kPictureFilter = QStringLiteral(
    "Все изображения (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp);;PNG (*.png);;GIF (*.gif);;"
    "JPEG (*.jpg *.jpeg);;BMP (*.bmp);;TIFF (*.tif *.tiff);;Все файлы (*)");

// The name without its folder; "\\" separates folders too, as in paths typed on Windows.
QString NameWithoutFolder(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// While a picture loads: the window takes no input; afterwards the progress
// text goes and the window is enabled again, whichever way the load ends.
class TLoadScope {
public:
    explicit TLoadScope(TfMain& w) : FWindow(w) { FWindow.setEnabled(false); }
    ~TLoadScope()
    {
        FWindow.SetStatusText(2, QString());
        FWindow.setEnabled(true);
    }
    TLoadScope(const TLoadScope&) = delete;
    TLoadScope& operator=(const TLoadScope&) = delete;

private:
    TfMain& FWindow;
};

// Back to the window without a picture. The point table keeps its rows.
void ShowNoPicture(TfMain& w)
{
    w.imgisload = false;
    w.imView->hide();
    w.SetPictureAreaText(kPrompt);
    w.setWindowTitle(kAppTitle);
    w.ShowSidePanel(false);
}

}  // namespace

void TfMain::CreatePictureArea()
{
    imView = new TImageView(pMain);
    imView->setObjectName(QStringLiteral("imView"));
    imView->hide();
    imView->SetViewCursor(Qt::ArrowCursor);
    pMainLayout->addWidget(imView, 0, 0);
    FZoomView = imView;

    imView->OnMouseMove = [this](QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        imViewMouseMove(pos, buttons, modifiers);
    };
    imView->OnPointerPosition = [this](QPoint pos) { ShowPointerPosition(pos); };
    imView->OnSelectionChanged = [this] { imViewSelectionChanged(); };
    imView->OnBeforeWheelZoom = [this](double) { imViewBeforeWheelZoom(); };
}

void TfMain::OpenDialog()
{
    const QString fn = Ui().GetOpenFileName(this, QStringLiteral("Открыть изображение"), QString(), kPictureFilter);
    if (!fn.isEmpty())
        OpenImg(fn);
}

void TfMain::ImageLoadProgress(int percent)
{
    QCoreApplication::processEvents();
    SetStatusText(2, QStringLiteral("Загрузка изображения (%1%)").arg(percent));
    QCoreApplication::processEvents();
}

void TfMain::OpenImg(const QString& fn)
{
    if (PointCount() > 0) {
        const auto answer = Ui().Ask(this, QStringLiteral("Сохранение"),
                                     QStringLiteral("Точки привязки не были сохранены. Сохранить точки? "),
                                     QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;   // Cancel, or the box closed without an answer
        // A save that fails throws and ends the opening here, so the points
        // are not thrown away unsaved.
        if (answer == QMessageBox::Yes)
            SavePointsDialog();
    }

    const QString shortName = NameWithoutFolder(fn);
    try {
        bool loaded = false;
        {
            TLoadScope scope(*this);
            loaded = imView->LoadFromFile(fn, [this](int percent) { ImageLoadProgress(percent); });
        }
        const int w = imView->BitmapWidth();
        const int h = imView->BitmapHeight();

        // A picture one pixel high and very wide is what a loader leaves when
        // it ran out of memory part way; a bitmap that could not be had at all
        // is the same case.
        if ((loaded && h == 1 && w > 5000) || (!loaded && imView->OutOfMemory())) {
            imView->ClearBitmap();
            ShowNoPicture(*this);
            cbScale->setEnabled(false);
            SetStatusText(1, QString());
            Ui().ShowMessage(this, kOpenCaption,
                             QStringLiteral("Не удалось открыть файл %1. Возможно, для работы с изображением "
                                            "недостаточно памяти.")
                                 .arg(shortName),
                             QMessageBox::Critical);
            return;
        }
        if (!loaded) {
            Ui().ShowMessage(this, kOpenCaption,
                             QStringLiteral("Не удалось открыть файл %1. Файл не является изображением или его "
                                            "формат не поддерживается.")
                                 .arg(shortName),
                             QMessageBox::Critical);
            return;
        }

        // The picture is in: the old points and markers go.
        if (mdPoints)
            mdPoints->Close();
        cblinking->setChecked(false);
        imView->hide();
        imView->show();
        imgisload = true;
        setWindowTitle(shortName + QStringLiteral(" - ") + kAppTitle);
        filename = QFileInfo(fn).absoluteFilePath();

        imView->RemoveAllObjects();
        hFrame = imView->AddBox(0, 0, w, h,
                                TImageView::osSelectable | TImageView::osMovable | TImageView::osResizable |
                                    TImageView::osShown);
        imView->SetObjPenColor(hFrame, palette().color(QPalette::Highlight));
        imView->SetObjPenWidth(hFrame, 2);

        imView->SetGripPenStyle(objGripPenDefaultStyle);
        imView->SetGripBrushStyle(objGripBrushDefaultStyle);
        imView->SelectObject(hFrame);
        imView->SetKeepObjectsInside(true);
        imView->SetSelectionDistance(3);
        imView->SetRectangleSelection(false);
        imView->SetObjectInteraction(false);
        imView->SetScrollInteraction(true);
        objGripPenDefaultStyle = imView->GripPenStyle();
        objGripBrushDefaultStyle = imView->GripBrushStyle();

        SetPictureAreaText(QString());
        ShowSidePanel(true);
        cbScale->setEnabled(true);
        // The side panel and the view take their places before the picture is
        // fitted, or the fit would use the view's old size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ZoomAfterOpen();
    } catch (...) {
        // The load scope has already ended; nothing is reported.
        ShowNoPicture(*this);
    }
}

bool TfMain::InFrameBand(QPoint screenPos) const
{
    if (!imView || hFrame < 0 || !imView->IsObject(hFrame))
        return false;
    return InOutlineBand(imView->ObjScreenRect(hFrame), imView->ObjPenWidth(hFrame), screenPos);
}

void TfMain::imViewMouseMove(QPoint screenPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    // In add mode or during a left-button gesture the interaction stays as it is.
    if (appendpoint || (buttons & Qt::LeftButton))
        return;
    if (InFrameBand(screenPos)) {
        imView->SetObjectInteraction(true);
        imView->SetViewCursor(Qt::ArrowCursor);
    } else {
        imView->CancelInteraction();
        imView->SetViewCursor(Qt::ArrowCursor);
        imView->SetObjectInteraction(false);
        imView->SetScrollInteraction(true);
    }
}

void TfMain::ShowPointerPosition(QPoint screenPos)
{
    const QPointF p = imView->ScreenToBitmap(screenPos);
    const double x = std::floor(p.x()), y = std::floor(p.y());
    if (x >= 0 && x <= imView->BitmapWidth() && y >= 0 && y <= imView->BitmapHeight())
        SetStatusText(1, QStringLiteral("%1, %2").arg(int(x)).arg(int(y)));
    else
        SetStatusText(1, QString());
}

void TfMain::imViewSelectionChanged()
{
    const QList<int> selected = imView->SelectedObjects();
    if (hFrame >= 0 && selected.contains(hFrame)) {
        imView->SetGripPenStyle(objGripPenDefaultStyle);
        imView->SetGripBrushStyle(objGripBrushDefaultStyle);
        for (int h : selected)
            if (h != hFrame)
                imView->DeselectObject(h);
    } else {
        // No handles around a selected marker.
        imView->SetGripPenStyle(Qt::NoPen);
        imView->SetGripBrushStyle(Qt::NoBrush);
    }
}
