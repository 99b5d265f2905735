#pragma once
// The scale box on the toolbar and the zoom commands. The box holds a text
// and an item (or none); the scale rule turns them into the zoom last
// requested and applies it to the view. After a fit the box shows the zoom
// the fit arrived at, so that every item can be chosen again.
#include <QObject>
#include <QString>

class QComboBox;
class QWidget;

namespace tessaryx {

class ZoomableView;

class ScaleBox : public QObject {
    Q_OBJECT
public:
    // Fills the box with its items, none selected, and makes it wide enough
    // for the longest of them. Messages go to window.
    ScaleBox(QComboBox* box, QWidget* window);

    QComboBox* comboBox() const { return m_box; }
    void setView(ZoomableView* view) { m_view = view; }
    // Without a picture the scale rule does nothing.
    void setPictureLoaded(bool loaded) { m_pictureLoaded = loaded; }

    // Writing a text selects the item with exactly that text (or none) and
    // runs the scale rule once; writing the text already shown runs nothing.
    void setText(const QString& text);
    QString text() const;
    // Selects an item (-1: none); selecting the selected item runs nothing.
    void selectItem(int index);
    int itemIndex() const { return m_index; }
    // The zoom last requested through the box or the zoom commands.
    double zoomFactor() const { return m_zoomFactor; }

    // The zoom commands.
    void zoomIn();
    void zoomOut();
    void fitPicture();
    void zoomTo100();
    // Before a wheel step the box shows the zoom the view still has.
    void showZoomBeforeWheelStep();
    // After a picture was opened: fitted, as "Изображение полностью" does.
    void zoomAfterOpen();

    // The box's own signals: an item chosen, a typed text confirmed.
    void onItemActivated(int index);
    void onTextEdited();

signals:
    // The user is done with the box: Enter pressed, or an item picked from its list.
    void done();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyScale();
    void showInBox();
    // Fits the picture and shows the zoom the view took.
    void fit();

    QComboBox* m_box;
    QWidget* m_window;
    ZoomableView* m_view = nullptr;
    bool m_pictureLoaded = false;
    double m_zoomFactor = 0;
    bool m_rewriting = false;   // the scale rule itself is rewriting the box
    QString m_text;             // the text the box shows, as last committed
    int m_index = -1;           // the selected item, -1 for none
    bool m_listOpen = false;    // the item list is up (or was, until the pick it closed for is reported)
    int m_listShown = 0;        // how often the list was shown
    bool m_doneWhenListCloses = false;
};

}  // namespace tessaryx
