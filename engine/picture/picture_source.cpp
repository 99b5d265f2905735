// The picture through a VRT: colour models expanded, the frame as the source
// window, control points attached.
#include "engine/picture/picture_source.h"

#include "engine/export/export_error.h"
#include "engine/export/export_frame.h"
#include "engine/io/file_system.h"
#include "engine/io/gdal_setup.h"
#include "engine/io/gdal_read_watch.h"
#include "engine/picture/raster_utils.h"
#include "engine/text/messages.h"
#include "engine/grid/tile_names.h"

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <optional>
#include <vector>

namespace tessaryx {

namespace {

// The name the pixel function is registered under and written into every derived band by vrtXml;
// rgbaComponent only runs for bands whose PixelFunctionType matches it.
constexpr const char* kRgbaFunction = "tessaryx-rgba";

// One of red, green, blue or alpha of the picture's pixels, by the same
// conversion the window's bitmap is made with.
CPLErr rgbaComponent(void** sources, int sourceCount, void* data, int width, int height, GDALDataType sourceType,
                     GDALDataType bufferType, int pixelSpace, int lineSpace, CSLConstList args)
{
    RgbaConversion c;
    int component = 0;
    // Reads the conversion and the wanted component back from the band's PixelFunctionArguments; a
    // block whose source count or sample type disagrees with them fails instead of being converted
    // wrongly.
    if (!rgbaConversionFromArguments(args, c, component) || sourceCount != int(c.bands.size()) ||
        sourceType != c.sampleType)
        return CE_Failure;
    const size_t typeSize = size_t(GDALGetDataTypeSizeBytes(sourceType));
    // Picks the component's byte out of the packed word: red 0 gives 16, green 1 gives 8, blue 2
    // gives 0, alpha 3 gives 24, matching how convertToArgb packs alpha, red, green, blue from the
    // top byte down.
    const int shift = component == 3 ? 24 : 16 - 8 * component;
    std::vector<uint32_t> argb(static_cast<size_t>(width));
    std::vector<uint8_t> bytes(static_cast<size_t>(width));
    std::vector<const uint8_t*> planes(static_cast<size_t>(sourceCount));
    for (int y = 0; y < height; ++y) {
        // The sources arrive as packed rows of width samples, so row y of each band starts y *
        // width * typeSize bytes in.
        for (int i = 0; i < sourceCount; ++i)
            planes[size_t(i)] = static_cast<const uint8_t*>(sources[i]) + size_t(y) * size_t(width) * typeSize;
        convertToArgb(c, planes.data(), size_t(width), argb.data());
        for (int x = 0; x < width; ++x)
            bytes[size_t(x)] = uint8_t(argb[size_t(x)] >> shift);
        // GDALCopyWords turns the row of bytes into the buffer's type with GDAL's pixel and line
        // spacing, so the band can be read into any buffer layout.
        GDALCopyWords(bytes.data(), GDT_Byte, 1, static_cast<unsigned char*>(data) + size_t(y) * size_t(lineSpace),
                      bufferType, pixelSpace, width);
    }
    return CE_None;
}

void registerPixelFunction()
{
    static std::once_flag once;
    // openXml calls this before every open; call_once registers the function only once, also when
    // several threads open windows at the same time.
    std::call_once(once, [] { GDALAddDerivedBandPixelFuncWithArgs(kRgbaFunction, rgbaComponent, nullptr); });
}

QString rectXml(const char* element, int x, int y, int w, int h)
{
    // For example rectXml("SrcRect", 10, 20, 100, 50) gives <SrcRect xOff="10" yOff="20"
    // xSize="100" ySize="50"/>.
    return QStringLiteral("<%1 xOff=\"%2\" yOff=\"%3\" xSize=\"%4\" ySize=\"%5\"/>")
        .arg(QLatin1String(element)).arg(x).arg(y).arg(w).arg(h);
}

// Bounds are inclusive: a 640 x 480 picture gives {0, 0, 639, 479}.
PixelRect wholePicture(int width, int height) { return PixelRect{0, 0, width - 1, height - 1}; }

// The frame with "the picture's edge" bounds filled in. A frame that reaches
// out of the picture is refused, not clipped: where it came from, something
// went wrong, and the front ends clamp what the user drew themselves.
PixelRect effectiveFrame(const PixelRect& frame, int width, int height)
{
    // Refuse makes frameOnPicture give nothing for a frame reaching outside, which then becomes an
    // ExportError naming the frame and the picture's size.
    const std::optional<PixelRect> r = frameOnPicture(frame, width, height, FrameOutside::Refuse);
    if (!r)
        throw ExportError(msg::FrameOutsidePicture.arg(frame.left).arg(frame.top).arg(frame.right).arg(frame.bottom)
                              .arg(width).arg(height));
    return *r;
}

}  // namespace

PictureSource::PictureSource(const QString& path, const PixelRect& frame) : m_path(path)
{
    const DatasetPtr file = openPictureFile(path);
    m_facts = pictureFacts(file.get(), path);
    // What GDAL opened: the file, or the VRT a BMP of a newer header is read through.
    m_gdalName = pathFromBytes(QByteArray(GDALGetDescription(file.get())));
    m_pictureWidth = GDALGetRasterXSize(file.get());
    m_pictureHeight = GDALGetRasterYSize(file.get());
    // No conversion for empty rasters, unreadable sample types or CMY(K) bands, so such files stop
    // here.
    const std::optional<RgbaConversion> conversion = rgbaConversion(file.get());
    if (!conversion)
        throw ExportError(msg::CannotConvertToRGBA);
    m_conversion = *conversion;
    m_hasAlpha = m_conversion.hasAlpha();

    const PixelRect whole = wholePicture(m_pictureWidth, m_pictureHeight);
    const PixelRect f = effectiveFrame(frame, m_pictureWidth, m_pictureHeight);
    // Only a frame crops, and then to what can be seen of the picture inside it.
    m_window = f == whole || !m_hasAlpha ? f : opaqueBounds(f);
}

QString PictureSource::vrtXml(const PixelRect& window) const
{
    const int w = window.right - window.left + 1;
    const int h = window.bottom - window.top + 1;
    // Escaped because the name goes into the XML as element text.
    const QString file = m_gdalName.toHtmlEscaped();
    const QString srcRect = rectXml("SrcRect", window.left, window.top, w, h);
    const QString dstRect = rectXml("DstRect", 0, 0, w, h);
    const char* const names[] = {"Red", "Green", "Blue", "Alpha"};
    // Plain bands are read straight from the file by SimpleSource; anything else goes through the
    // pixel function with the conversion written out as arguments.
    const bool plain = m_conversion.isPlain();
    QString arguments;
    if (!plain)
        for (const auto& [key, value] : rgbaConversionArguments(m_conversion))
            arguments += QStringLiteral(" %1=\"%2\"").arg(QString::fromStdString(key), QString::fromStdString(value).toHtmlEscaped());

    QString xml = QStringLiteral("<VRTDataset rasterXSize=\"%1\" rasterYSize=\"%2\">\n").arg(w).arg(h);
    // Every source maps the same window to (0, 0), so the VRT's pixel (0, 0) is the window's
    // corner.
    auto source = [&](int band) {
        return QStringLiteral("<SimpleSource><SourceFilename relativeToVRT=\"0\">%1</SourceFilename>"
                              "<SourceBand>%2</SourceBand>%3%4</SimpleSource>\n")
            .arg(file).arg(band).arg(srcRect, dstRect);
    };
    const int bands = m_hasAlpha ? 4 : 3;
    for (int b = 1; b <= bands; ++b) {
        const QString head = QStringLiteral("<VRTRasterBand dataType=\"Byte\" band=\"%1\"%2>\n<ColorInterp>%3</ColorInterp>\n")
                                 .arg(b)
                                 .arg(plain ? QString() : QStringLiteral(" subClass=\"VRTDerivedRasterBand\""))
                                 .arg(QLatin1String(names[b - 1]));
        xml += head;
        if (plain) {
            // 8-bit samples as they are: a grey band serves every colour, alpha is the file's last band.
            const bool grey = m_conversion.kind == RgbaConversion::Kind::Grey;
            // For a grey file with alpha (bands {1, 2}) output bands 1 to 3 all read file band 1
            // and band 4 reads band 2; plain excludes palettes and transparent values, so alpha
            // here is always a real alpha band.
            xml += source(b == 4 ? m_conversion.bands.back() : grey ? 1 : b);
        } else {
            // SourceTransferType is the file's sample type, so the function receives raw samples
            // of exactly the type rgbaComponent checks against.
            xml += QStringLiteral("<PixelFunctionType>%1</PixelFunctionType>\n"
                                  "<PixelFunctionArguments component=\"%2\"%3/>\n"
                                  "<SourceTransferType>%4</SourceTransferType>\n")
                       .arg(QLatin1String(kRgbaFunction))
                       .arg(b - 1)
                       .arg(arguments, QLatin1String(GDALGetDataTypeName(m_conversion.sampleType)));
            // Each output band lists all the conversion's source bands in order;
            // rgbaConversionFromArguments numbers them 1, 2, … on that order.
            for (int band : m_conversion.bands)
                xml += source(band);
        }
        xml += QStringLiteral("</VRTRasterBand>\n");
    }
    xml += QStringLiteral("</VRTDataset>\n");
    return xml;
}

DatasetPtr PictureSource::openXml(const QString& xml) const
{
    registerPixelFunction();
    // The file name inside goes back to its own bytes.
    DatasetPtr ds(GDALOpenEx(pathToBytes(xml).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds)
        throw ExportError(msg::CannotOpenFile.arg(nameFilePart(m_path)));
    return ds;
}

DatasetPtr PictureSource::open(const std::vector<ControlPoint>& points) const
{
    DatasetPtr ds = openXml(vrtXml(m_window));
    if (points.empty())
        return ds;
    // Handed over as GDAL's own records, not as VRT text: a million points in
    // XML would take GDAL's parser gigabytes.
    std::vector<std::string> ids(points.size());
    std::vector<GDAL_GCP> gcps(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const ControlPoint& p = points[i];
        ids[i] = std::to_string(p.number);
        GDAL_GCP& g = gcps[i];
        g.pszId = ids[i].data();
        g.pszInfo = const_cast<char*>("");
        // Points move into window pixels: a point at picture x 150 in a window starting at x 100
        // lands on pixel 50.
        g.dfGCPPixel = double(p.x) - m_window.left;
        g.dfGCPLine = double(p.y) - m_window.top;
        // A point without longitude or latitude gets 0 there.
        g.dfGCPX = p.lon.value_or(0.0);
        g.dfGCPY = p.lat.value_or(0.0);
        g.dfGCPZ = 0;
    }
    // The empty projection string leaves the control points without a coordinate system.
    if (GDALSetGCPs(ds.get(), int(gcps.size()), gcps.data(), "") != CE_None)
        throw ExportError(msg::CannotOpenFile.arg(nameFilePart(m_path)));
    return ds;
}

PixelRect PictureSource::opaqueBounds(const PixelRect& frame) const
{
    // Read through the pixel function, band 4 already carries palette transparency and tRNS, not
    // only a real alpha band.
    const DatasetPtr ds = openXml(vrtXml(frame));
    GDALRasterBandH alpha = GDALGetRasterBand(ds.get(), 4);
    const int w = GDALGetRasterXSize(ds.get());
    const int h = GDALGetRasterYSize(ds.get());
    // Strips of rows keep the memory small whatever the picture's size.
    const int rows = std::max(1, std::min(h, int((size_t(16) << 20) / size_t(w))));
    std::vector<unsigned char> strip(size_t(w) * size_t(rows));
    PixelRect r;
    // The watch tells a failed read caused by memory running out apart from one caused by damage.
    GdalReadWatch watch(m_facts.largeJpeg);
    for (int y0 = 0; y0 < h; y0 += rows) {
        const int n = std::min(rows, h - y0);
        if (GDALRasterIO(alpha, GF_Read, 0, y0, w, n, strip.data(), w, n, GDT_Byte, 0, 0) != CE_None) {
            if (watch.outOfMemory())
                throw OutOfMemoryError();
            throw ExportError(damagedPictureMessage(watch.failure()));
        }
        for (int y = 0; y < n; ++y) {
            const unsigned char* row = strip.data() + size_t(y) * size_t(w);
            const unsigned char* first = std::find_if(row, row + w, [](unsigned char a) { return a != 0; });
            if (first == row + w)
                continue;
            int last = w - 1;
            // Stops before going negative, because find_if found a nonzero value in this row.
            while (row[last] == 0)
                --last;
            const int x = int(first - row);
            // Bounds still at -1 mean no visible pixel yet; rows run downward, so top is set once
            // and bottom follows every row that has one.
            r.left = r.left == -1 ? x : std::min(r.left, x);
            r.right = std::max(r.right, last);
            if (r.top == -1)
                r.top = y0 + y;
            r.bottom = y0 + y;
        }
    }
    if (r.left == -1)
        throw ExportError(msg::EmptyFrame);
    // Back to picture pixels: a frame starting at x 100 with the first visible column at 5 gives
    // left 105.
    return PixelRect{frame.left + r.left, frame.top + r.top, frame.left + r.right, frame.top + r.bottom};
}

}  // namespace tessaryx
