#include "app/view/picture.h"

#include <QFileInfo>
#include <QPalette>

#include <cmath>
#include <utility>

#include "app/view/frame_item.h"
#include "app/view/image_view.h"
#include "app/view/picture_bitmap.h"

namespace tessaryx {

Picture::Picture(ImageView* view, QObject* parent) : QObject(parent), m_view(view)
{
    connect(view->overlays(), &OverlayScene::chosenChanged, this, &Picture::onSelectionChanged);
    connect(view->overlays(), &OverlayScene::dragFinished, this, [this](OverlayItem* item, QRect before) {
        if (item == m_frame)
            emit frameDragged(before);
    });
}

QSize Picture::size() const { return QSize(m_view->bitmapWidth(), m_view->bitmapHeight()); }

QRect Picture::frame() const
{
    if (!m_frame)
        return QRect(QPoint(0, 0), size());
    // The frame's corners are inclusive: a frame over the whole picture is one pixel wider and higher.
    return m_frame->corners();
}

void Picture::setFrameCorners(const QRect& corners)
{
    if (m_frame)
        m_frame->setCorners(corners);
}

void Picture::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged(loaded);
}

Picture::LoadResult Picture::take(PictureBitmap&& read)
{
    // The reader allocates the whole bitmap before it reads a row, so a
    // picture it takes is complete, whatever its shape; one it refuses leaves
    // the picture on show as it was.
    if (!read.isRead())
        return read.info.outOfMemory ? LoadResult::OutOfMemory : LoadResult::NotAPicture;
    m_view->takeBitmap(std::move(read.bitmap), std::move(read.half), std::move(read.smaller));
    return LoadResult::Loaded;
}

void Picture::show(const QString& path)
{
    const int w = m_view->bitmapWidth(), h = m_view->bitmapHeight();
    // Hidden and shown again, so that it repaints.
    m_view->hide();
    m_view->show();
    setLoaded(true);
    m_fileName = QFileInfo(path).absoluteFilePath();

    // The points went before (their markers with them); the old frame goes now.
    OverlayScene* scene = m_view->overlays();
    if (FrameItem* old = std::exchange(m_frame, nullptr))
        scene->removeOverlays({old});
    m_frame = new FrameItem;
    m_frame->setCorners(QRect(QPoint(0, 0), QPoint(w, h)));
    m_frame->setPenColor(m_view->palette().color(QPalette::Highlight));
    m_frame->setPenWidth(2);
    scene->addOverlay(m_frame);
    scene->setGripStyles(m_gripPenStyle, m_gripBrushStyle);
    scene->choose(m_frame);
    scene->setKeepItemsInside(true);
    scene->setSelectionDistance(3);
    m_view->setObjectInteraction(true);
    m_view->setScrollInteraction(true);
    m_gripPenStyle = scene->gripPenStyle();
    m_gripBrushStyle = scene->gripBrushStyle();
}

void Picture::close()
{
    setLoaded(false);
    m_view->hide();
}

QString Picture::pointerPositionText(QPoint screenPos) const
{
    const QPointF p = m_view->screenToBitmap(screenPos);
    const double x = std::floor(p.x()), y = std::floor(p.y());
    if (x >= 0 && x <= m_view->bitmapWidth() && y >= 0 && y <= m_view->bitmapHeight())
        return QStringLiteral("%1, %2").arg(int(x)).arg(int(y));
    return QString();
}

void Picture::onSelectionChanged()
{
    OverlayScene* scene = m_view->overlays();
    const QList<OverlayItem*> chosen = scene->chosenItems();
    if (m_frame && chosen.contains(m_frame)) {
        scene->setGripStyles(m_gripPenStyle, m_gripBrushStyle);
        for (OverlayItem* o : chosen)
            if (o != m_frame)
                o->setChosen(false);
    } else {
        // No handles around a selected marker.
        scene->setGripStyles(Qt::NoPen, Qt::NoBrush);
    }
}

}  // namespace tessaryx
