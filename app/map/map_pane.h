#pragma once
// MapPane: the reference map beside the picture — the map itself, the choice
// of its tiles ("Подложка для привязки": the built-in sources or an address
// of the user's own), and the warped picture's toggle and opacity over it.
// The choices are kept in the settings.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace tessaryx {

class MapView;
class WarpOverlay;

class MapPane : public QWidget {
    Q_OBJECT
public:
    // cacheDir: the tiles' disk cache; by default the user's cache folder.
    explicit MapPane(QWidget* parent = nullptr, const QString& cacheDir = QString());

    MapView* view() const { return m_view; }
    WarpOverlay* overlay() const { return m_overlay; }

    QComboBox* sourceBox() const { return m_sources; }
    QLineEdit* customAddress() const { return m_custom; }
    QCheckBox* overlayToggle() const { return m_showOverlay; }
    QSlider* opacitySlider() const { return m_opacity; }

    static QString defaultCacheDir();

    // Small, so that beside the picture in a small window the picture keeps the room.
    QSize minimumSizeHint() const override { return QSize(160, 120); }
    QSize sizeHint() const override { return QSize(360, 300); }

private:
    void sourceChosen();
    void customEntered();

    MapView* m_view = nullptr;
    WarpOverlay* m_overlay = nullptr;
    QComboBox* m_sources = nullptr;
    QLineEdit* m_custom = nullptr;
    QLabel* m_customHint = nullptr;
    QCheckBox* m_showOverlay = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityText = nullptr;
};

}  // namespace tessaryx
