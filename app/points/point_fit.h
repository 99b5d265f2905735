#pragma once
// How well the control points fit the transformation the export will lay
// through them: their errors (with every point and with each left out), kept
// up to date as the points change, and the texts the window shows them in.
#include <QObject>
#include <QString>

#include <optional>

#include "engine/points/residuals.h"

namespace tessaryx {

class ControlPointModel;

// "0.8 пикс", "123 пикс"; "—" for none.
QString pixelErrorText(std::optional<double> pixels);
// "3.2 м", "890 м", "12.3 км"; "—" for none.
QString metreErrorText(std::optional<double> metres);
// The status bar's "СКО: 0.8 пикс, 89 м; без точки: 1.1 пикс, 120 м", or,
// with no point to spare, that the errors cannot be judged.
QString rmsErrorText(const PointResiduals& residuals);

class PointFit : public QObject {
    Q_OBJECT
public:
    explicit PointFit(const ControlPointModel* model, QObject* parent = nullptr);

    // The errors of the points as they are now (worked out again when the
    // points changed since); none while fewer points than the transformation
    // needs have both coordinates, or they fix none.
    const std::optional<PointResiduals>& residuals() const;
    // The status bar's text: rmsErrorText, or how many points the chosen
    // transformation needs while at least 3 have coordinates; empty otherwise.
    QString statusText() const;
    // How many points the chosen transformation needs, while fewer than that
    // (and at least 3) have both coordinates; empty otherwise.
    QString shortageText() const;

    // The transformation the errors, and the export, are worked out for.
    Transformation transformation() const { return m_transformation; }
    void setTransformation(Transformation transformation);

    // The system the points' longitudes and latitudes are given in, as the export takes them.
    const PointsCrs& pointsCrs() const { return m_crs; }
    void setPointsCrs(const PointsCrs& crs);

signals:
    // The points changed: once per pass of the event loop, however many changes.
    void changed();

private:
    void markStale();

    const ControlPointModel* m_model;
    PointsCrs m_crs;
    Transformation m_transformation = Transformation::Automatic;
    mutable std::optional<PointResiduals> m_residuals;
    mutable bool m_stale = true;
    bool m_changeQueued = false;
};

}  // namespace tessaryx
