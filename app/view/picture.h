#pragma once
// The picture open in the main window: its file, its bitmap in the image view
// and the export frame over it, with the frame's pointer and selection rules.
#include <QObject>
#include <QRect>
#include <QString>

namespace tessaryx {

class FrameItem;
class ImageView;
class OverlayItem;
struct PictureBitmap;

class Picture : public QObject {
    Q_OBJECT
public:
    enum class LoadResult { Loaded, NotAPicture, OutOfMemory };

    explicit Picture(ImageView* view, QObject* parent = nullptr);

    ImageView* view() const { return m_view; }
    bool isLoaded() const { return m_loaded; }
    // Full path of the picture last opened successfully.
    QString fileName() const { return m_fileName; }
    QSize size() const;
    // The export frame's item on the view's scene, null before the first picture.
    FrameItem* frameItem() const { return m_frame; }
    // The export frame in picture pixels: left, top, width and height.
    QRect frame() const;
    // Puts the frame's corners (inclusive, so a frame over the whole picture
    // is one pixel wider and higher) where they were, e.g. by undo.
    void setFrameCorners(const QRect& corners);

    // Puts a picture read by readPictureBitmap into the view; only its images
    // are taken, so the rest stays for the caller. A picture refused (not a
    // picture, or no memory for it) leaves everything as it was.
    LoadResult take(PictureBitmap&& read);
    // After a successful read: the view shows the new picture with a new
    // frame covering it, selected.
    void show(const QString& path);
    // Back to no picture: the view hidden.
    void close();

    // "x, y" for the pointer's picture position, empty off the picture.
    QString pointerPositionText(QPoint screenPos) const;

signals:
    void loadedChanged(bool loaded);
    // The user moved or resized the frame with the mouse; before holds its corners as they were.
    void frameDragged(QRect before);

private:
    void setLoaded(bool loaded);
    // A selected frame is selected alone and shows its handles; a selected marker shows none.
    void onSelectionChanged();

    ImageView* m_view;
    bool m_loaded = false;
    QString m_fileName;
    FrameItem* m_frame = nullptr;   // owned by the view's scene
    // The handles' styles for a selected frame, kept from the view's own.
    Qt::PenStyle m_gripPenStyle = Qt::SolidLine;
    Qt::BrushStyle m_gripBrushStyle = Qt::SolidPattern;
};

}  // namespace tessaryx
