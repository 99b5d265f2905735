#pragma once
// How well the control points fit the polynomial the export will lay through
// them: their residuals, kept up to date as the points change, and the texts
// the window shows them in.
#include <QObject>
#include <QString>

#include <optional>

#include "residuals.h"

namespace tessaryx {

class ControlPointModel;

// "0.8 пикс", "123 пикс".
QString pixelErrorText(double pixels);
// "3.2 м", "890 м", "12.3 км".
QString metreErrorText(double metres);
// The status bar's "СКО: 0.8 пикс, 89 м".
QString rmsErrorText(const PointResiduals& residuals);

class PointFit : public QObject {
    Q_OBJECT
public:
    explicit PointFit(const ControlPointModel* model, QObject* parent = nullptr);

    // The residuals of the points as they are now (worked out again when the
    // points changed since); none while fewer than 3 points have both
    // coordinates or they fix no polynomial.
    const std::optional<PointResiduals>& residuals() const;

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
    mutable std::optional<PointResiduals> m_residuals;
    mutable bool m_stale = true;
    bool m_changeQueued = false;
};

}  // namespace tessaryx
