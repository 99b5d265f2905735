// Working rasters and their temporary files.
#include "internal/gdal_handles.h"

#include <cpl_vsi.h>

#include <utility>

namespace tessaryx {

WorkingRaster::WorkingRaster(GDALDatasetH dataset, std::string temporaryFile)
    : m_dataset(dataset), m_temporaryFile(std::move(temporaryFile))
{
}

WorkingRaster::WorkingRaster(WorkingRaster&& other) noexcept
    : m_dataset(std::move(other.m_dataset)), m_temporaryFile(std::exchange(other.m_temporaryFile, std::string()))
{
}

WorkingRaster& WorkingRaster::operator=(WorkingRaster&& other) noexcept
{
    if (this != &other) {
        // This object's own dataset and temporary file are released before it takes over other's.
        reset();
        m_dataset = std::move(other.m_dataset);
        m_temporaryFile = std::exchange(other.m_temporaryFile, std::string());
    }
    return *this;
}

WorkingRaster::~WorkingRaster() { reset(); }

void WorkingRaster::reset()
{
    // The dataset is released first, so the file is unlinked only once nothing here holds it open.
    m_dataset.reset();
    if (m_temporaryFile.empty())
        return;
    VSIUnlink(m_temporaryFile.c_str());
    // GDAL keeps what the TIFF cannot hold in a side file.
    const std::string aux = m_temporaryFile + ".aux.xml";
    VSIStatBufL st;
    if (VSIStatL(aux.c_str(), &st) == 0)
        VSIUnlink(aux.c_str());
    // Clearing the name means a later reset, such as the destructor's after an explicit call,
    // unlinks nothing.
    m_temporaryFile.clear();
}

}  // namespace tessaryx
