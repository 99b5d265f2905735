#include "app/view/picture.h"

#include <QFileInfo>
#include <QPalette>

#include <cmath>
#include <utility>

#include "app/view/image_view.h"
#include "app/view/picture_bitmap.h"

namespace tessaryx {

Picture::Picture(ImageView* view, QObject* parent) : QObject(parent), m_view(view)
{
    connect(view, &ImageView::selectionChanged, this, &Picture::onSelectionChanged);
}

QSize Picture::size() const { return QSize(m_view->bitmapWidth(), m_view->bitmapHeight()); }

QRect Picture::frame() const
{
    if (!m_view->isObject(m_frame))
        return QRect(QPoint(0, 0), size());
    // The frame's corners are inclusive: a frame over the whole picture is one pixel wider and higher.
    return m_view->objectRect(m_frame);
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

    m_view->removeAllObjects();
    m_frame = m_view->addBox(QRect(QPoint(0, 0), QPoint(w, h)), ImageView::kAllStyles);
    m_view->setObjectPenColor(m_frame, m_view->palette().color(QPalette::Highlight));
    m_view->setObjectPenWidth(m_frame, 2);
    m_view->setGripPenStyle(m_gripPenStyle);
    m_view->setGripBrushStyle(m_gripBrushStyle);
    m_view->selectObject(m_frame);
    m_view->setKeepObjectsInside(true);
    m_view->setSelectionDistance(3);
    m_view->setObjectInteraction(false);
    m_view->setScrollInteraction(true);
    m_gripPenStyle = m_view->gripPenStyle();
    m_gripBrushStyle = m_view->gripBrushStyle();
}

void Picture::close()
{
    setLoaded(false);
    m_view->hide();
}

bool Picture::inFrameBand(QPoint screenPos) const
{
    if (!m_view->isObject(m_frame))
        return false;
    return inOutlineBand(m_view->objectScreenRect(m_frame), m_view->objectPenWidth(m_frame), screenPos);
}

void Picture::hoverFrame(QPoint screenPos)
{
    if (inFrameBand(screenPos)) {
        m_view->setObjectInteraction(true);
        m_view->setViewCursor(Qt::ArrowCursor);
    } else {
        m_view->cancelInteraction();
        m_view->setViewCursor(Qt::ArrowCursor);
        m_view->setObjectInteraction(false);
        m_view->setScrollInteraction(true);
    }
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
    const QList<int> selected = m_view->selectedObjects();
    if (m_frame >= 0 && selected.contains(m_frame)) {
        m_view->setGripPenStyle(m_gripPenStyle);
        m_view->setGripBrushStyle(m_gripBrushStyle);
        for (int h : selected)
            if (h != m_frame)
                m_view->deselectObject(h);
    } else {
        // No handles around a selected marker.
        m_view->setGripPenStyle(Qt::NoPen);
        m_view->setGripBrushStyle(Qt::NoBrush);
    }
}

}  // namespace tessaryx

