// Loading many control points into the main window.
//
//   bench_pointload [counts...]          (default: 1000 5000)
//
// Opens a 4000 x 3000 picture in a MainWindow, then for each count writes a CSV
// point file and measures (1) loading it through the window (the table is
// replaced, a marker is made for every row) and (2) deleting the first point,
// which renumbers all the others. Checks that every marker ended up on its
// point, so a fast but wrong run does not pass unnoticed. Runs headless
// (QT_QPA_PLATFORM=offscreen unless set); every question is answered "Yes".
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/points/control_point_model.h"
#include "app/main/dialog_service.h"
#include "engine/io/gdal_setup.h"
#include "app/view/image_view.h"
#include "app/main/main_window.h"
#include "app/points/point_editor.h"
#include "app/points/point_file_commands.h"
#include "app/points/point_markers.h"
#include "app/view/point_marker_item.h"

using namespace tessaryx;

namespace {

class YesUi : public DialogService {
public:
    YesUi() { DialogService::setInstance(this); }
    ~YesUi() override { DialogService::setInstance(nullptr); }
    QMessageBox::StandardButton ask(QWidget*, const QString&, const QString&, QMessageBox::Icon,
                                    QMessageBox::StandardButtons) override
    {
        return QMessageBox::Yes;
    }
    void showMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void showError(QWidget*, const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
};

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool WritePoints(const QString& fileName, int count, int w, int h)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int i = 0; i < count; ++i) {
        const int x = (i * 37) % w, y = (i * 53) % h;
        f.write(QStringLiteral("%1,%2,%3,%4\r\n").arg(x).arg(y).arg(30.0 + i * 1e-4).arg(50.0 + i * 1e-4).toLatin1());
    }
    return true;
}

// Every row's marker is where its row says, with its number as text.
bool MarkersOnPoints(const MainWindow& w, const ImageView& v)
{
    const ControlPointModel& m = w.points().model();
    for (int i = 0; i < m.count(); ++i) {
        const ControlPoint& p = m.point(i);
        const PointMarkerItem* marker = w.points().markers().markerOf(i);
        if (!marker || marker->scene() != v.overlays())
            return false;
        const QRect o = marker->corners();
        if (o.left() != p.x || o.top() != p.y || marker->number() != p.number)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QApplication app(argc, argv);
    initGdal(QString());
    YesUi ui;

    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 5000};

    constexpr int kW = 4000, kH = 3000;
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(QColor(120, 160, 110));
    const QString picture = dir.filePath("map.png");
    if (!img.save(picture)) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    MainWindow w;
    w.resize(1200, 900);
    w.show();
    w.openPicture(picture);
    ImageView* v = w.findChild<ImageView*>();
    if (!v || v->bitmapWidth() != kW) {
        std::fprintf(stderr, "the picture did not open\n");
        return 1;
    }
    QCoreApplication::processEvents();

    std::printf("%8s %12s %16s\n", "points", "load ms", "delete first ms");
    int status = 0;
    for (int n : counts) {
        const QString fn = dir.filePath(QStringLiteral("p%1.csv").arg(n));
        if (n <= 0 || !WritePoints(fn, n, kW, kH)) {
            std::fprintf(stderr, "cannot write %d points\n", n);
            return 1;
        }
        QElapsedTimer t;
        t.start();
        w.pointFiles().load(fn);
        const double load = Ms(t);
        bool ok = w.points().count() == n && MarkersOnPoints(w, *v);

        w.points().setCurrentRowQuietly(0);
        t.restart();
        w.points().deleteCurrentPoint();
        const double del = Ms(t);
        ok = ok && w.points().count() == n - 1 && MarkersOnPoints(w, *v);
        QCoreApplication::processEvents();

        std::printf("%8d %12.1f %16.1f%s\n", n, load, del, ok ? "" : "   WRONG: markers off their points");
        std::fflush(stdout);
        if (!ok)
            status = 1;
    }
    return status;
}
