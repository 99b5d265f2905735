/*
 * Turns point errors into the texts the window shows and keeps the errors of the model's points
 * for the chosen transformation and point system up to date. PointFit listens to the model's row,
 * reset and data signals; each one marks the cached errors stale and queues a single changed() for
 * the next pass of the event loop. residuals() works the errors out again on its first call after
 * that, and statusText falls back to shortageText when there are none.
 */
#include "app/points/point_fit.h"

#include "app/points/control_point_model.h"
#include "engine/text/messages.h"

namespace tessaryx {

namespace {
const QString kNone = QStringLiteral("—");
}

QString pixelErrorText(std::optional<double> value)
{
    if (!value)
        return kNone;
    const double pixels = *value;
    // A value that would round to 100.0 switches to whole pixels: 99.96 gives "100 пикс", not
    // "100.0 пикс".
    return (pixels < 99.95 ? QString::number(pixels, 'f', 1) : QString::number(pixels, 'f', 0)) +
           QStringLiteral(" пикс");
}

QString metreErrorText(std::optional<double> value)
{
    if (!value)
        return kNone;
    const double metres = *value;
    // 9.96 rounds to 10.0, so it takes the whole-metre branch ("10 м"); from 9999.5 on, kilometres
    // are shown: 12345 gives "12.3 км".
    if (metres < 9.95)
        return QString::number(metres, 'f', 1) + QStringLiteral(" м");
    if (metres < 9999.5)
        return QString::number(metres, 'f', 0) + QStringLiteral(" м");
    return QString::number(metres / 1000, 'f', 1) + QStringLiteral(" км");
}

QString rmsErrorText(const PointResiduals& residuals)
{
    if (!residuals.judged())
        return QStringLiteral("СКО: —. Точек слишком мало, чтобы оценить их ошибки");
    return QStringLiteral("СКО: %1, %2; без точки: %3, %4")
        .arg(pixelErrorText(residuals.rmsPixels), metreErrorText(residuals.rmsMetres),
             pixelErrorText(residuals.rmsLeftOutPixels), metreErrorText(residuals.rmsLeftOutMetres));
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
    if (m_stale) {
        // The members are mutable so this const getter can fill the cache; it stays valid until
        // markStale.
        m_residuals = computeResiduals(m_model->points(), m_crs, m_transformation);
        m_stale = false;
    }
    return m_residuals;
}

QString PointFit::statusText() const
{
    if (residuals())
        return rmsErrorText(*m_residuals);
    return shortageText();
}

QString PointFit::shortageText() const
{
    int complete = 0;
    for (const ControlPoint& p : m_model->points())
        complete += p.lon && p.lat;
    // Fewer than 3 complete points give no text at all; with 4 complete and a transformation
    // needing 6, the message names it and 6.
    if (complete >= 3 && complete < minimumPoints(m_transformation))
        return msg::TooFewPointsForTransform.arg(transformationName(m_transformation))
            .arg(minimumPoints(m_transformation));
    return QString();
}

void PointFit::setTransformation(Transformation transformation)
{
    // An unchanged value neither clears the cache nor emits changed().
    if (transformation == m_transformation)
        return;
    m_transformation = transformation;
    markStale();
}

void PointFit::setPointsCrs(const PointsCrs& crs)
{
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
            // The flag is cleared before the emit, so a change made by a receiver queues a new
            // signal.
            m_changeQueued = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

}  // namespace tessaryx
