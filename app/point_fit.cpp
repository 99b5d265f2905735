/*
 * Formats fit errors for display, and keeps PointFit, which works out the control points'
 * residuals only when they are asked for. Any change to the model, or a new CRS, only marks them
 * stale and queues one changed() signal per pass of the event loop. The next residuals() call
 * computes them again.
 */
#include "point_fit.h"

#include "control_point_model.h"

namespace tessaryx {

QString pixelErrorText(double pixels)
{
    // 99.95 or more would round to "100.0", so from there whole pixels are shown: 99.94 gives
    // "99.9 пикс" and 99.96 gives "100 пикс".
    return (pixels < 99.95 ? QString::number(pixels, 'f', 1) : QString::number(pixels, 'f', 0)) +
           QStringLiteral(" пикс");
}

QString metreErrorText(double metres)
{
    // The thresholds are where rounding would gain a digit: 9.96 shows as "10 м", and 9999.5 would
    // show as "10000 м", so it switches to kilometres, and 12345 shows as "12.3 км".
    if (metres < 9.95)
        return QString::number(metres, 'f', 1) + QStringLiteral(" м");
    if (metres < 9999.5)
        return QString::number(metres, 'f', 0) + QStringLiteral(" м");
    return QString::number(metres / 1000, 'f', 1) + QStringLiteral(" км");
}

QString rmsErrorText(const PointResiduals& residuals)
{
    return QStringLiteral("СКО: %1, %2").arg(pixelErrorText(residuals.rmsPixels), metreErrorText(residuals.rmsMetres));
}

PointFit::PointFit(const ControlPointModel* model, QObject* parent) : QObject(parent), m_model(model)
{
    connect(model, &QAbstractItemModel::rowsInserted, this, &PointFit::markStale);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &PointFit::markStale);
    connect(model, &QAbstractItemModel::modelReset, this, &PointFit::markStale);
    connect(model, &QAbstractItemModel::dataChanged, this, &PointFit::markStale);
}

const std::optional<PointResiduals>& PointFit::residuals() const
{
    // A const call can still recompute, through the mutable members; a run of changes costs one
    // computation.
    if (m_stale) {
        m_residuals = computeResiduals(m_model->points(), m_crs);
        m_stale = false;
    }
    return m_residuals;
}

void PointFit::setPointsCrs(const PointsCrs& crs)
{
    // An unchanged CRS marks nothing stale and emits no signal.
    if (crs == m_crs)
        return;
    m_crs = crs;
    markStale();
}

void PointFit::markStale()
{
    m_stale = true;
    // A file of many points changes the model once per point: the fit is
    // worked out once they are all in, when someone asks for it.
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the emit, so changes made by the slots queue a new signal.
            m_changeQueued = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

}  // namespace tessaryx
