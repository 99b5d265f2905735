// Watching GDAL while it reads a picture.
#include "engine/io/gdal_read_watch.h"

#include "engine/text/messages.h"

#include <cpl_conv.h>

namespace tessaryx {

namespace {

// GDAL's hints about its own options mean nothing to the user.
QString withoutOptionHint(QString text)
{
    // Cuts at the first hint: "bad data (this warning can be turned off ...)" becomes "bad data".
    const qsizetype hint = text.indexOf(QLatin1String(" (this warning can be turned"));
    if (hint >= 0)
        text.truncate(hint);
    return text.trimmed();
}

}  // namespace

QString decoderReason(const QString& text)
{
    auto has = [&text](const char* part) { return text.contains(QLatin1String(part)); };
    // Empty stays empty, so the caller can tell that nothing was said.
    if (text.isEmpty())
        return text;
    // Order matters: a cut file is tested before libpng's general case, and a CRC error before
    // other libpng data errors.
    if (has("libpng: Read Error") || has("Premature end of JPEG file") || has("Unexpected end"))
        return msg::DecoderFileCut;
    if (has("libpng:") && has("CRC error"))
        return msg::DecoderPngChecksum;
    if (has("libpng:"))
        return msg::DecoderPngData;
    if (has("DGif") || has("GIF"))
        return msg::DecoderGifData;
    if (has("libjpeg:"))
        return msg::DecoderJpegData;
    if (has("TIFF"))
        return msg::DecoderTiffData;
    // GDAL's own failures (memory, files) are already plain; only a decoder's English is wrapped.
    return msg::DecoderOther.arg(text);
}

GdalReadWatch::GdalReadWatch(bool allowLargeJpeg, JpegComplaints jpeg)
{
    // setOption saves the thread's earlier value first; the destructor puts it back.
    setOption(m_jpegWarnings, "GDAL_ERROR_ON_LIBJPEG_WARNING", jpeg == JpegComplaints::Fail ? "TRUE" : "FALSE");
    if (allowLargeJpeg)
        setOption(m_largeJpeg, "GDAL_ALLOW_LARGE_LIBJPEG_MEM_ALLOC", "YES");
    // The watch is passed as the handler's user data, which onMessage reads back; the destructor
    // pops the handler, so watches must end in the reverse order they began.
    CPLPushErrorHandlerEx(&GdalReadWatch::onMessage, this);
}

GdalReadWatch::~GdalReadWatch()
{
    // Undoes the constructor in reverse: the handler first, then the options in reverse order.
    CPLPopErrorHandler();
    restore(m_largeJpeg);
    restore(m_jpegWarnings);
}

void GdalReadWatch::clear()
{
    m_failure.clear();
    m_failureText.clear();
    m_complaint.clear();
    m_failureNumber = CPLE_None;
}

void GdalReadWatch::setOption(SavedOption& saved, const char* key, const char* value)
{
    saved.key = key;
    // When the option was unset, saved.value stays empty and restore clears it again with nullptr.
    if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr))
        saved.value = std::string(old);
    CPLSetThreadLocalConfigOption(key, value);
}

void GdalReadWatch::restore(const SavedOption& saved)
{
    // The key is null for an option that was never set, as m_largeJpeg without allowLargeJpeg, so
    // nothing is restored.
    if (saved.key)
        CPLSetThreadLocalConfigOption(saved.key, saved.value ? saved.value->c_str() : nullptr);
}

void CPL_STDCALL GdalReadWatch::onMessage(CPLErr errorClass, CPLErrorNum number, const char* text)
{
    auto* watch = static_cast<GdalReadWatch*>(CPLGetErrorHandlerUserData());
    if (!watch)
        return;
    // Below CE_Failure means debug messages and warnings; only the first "libjpeg:" warning is
    // kept as the complaint.
    if (errorClass < CE_Failure) {
        // The JPEG driver passes libjpeg's complaints on as warnings prefixed
        // "libjpeg:"; GDAL's other warnings say nothing about the pixels.
        const QString warning = QString::fromUtf8(text ? text : "");
        if (errorClass == CE_Warning && watch->m_complaint.isEmpty() &&
            warning.startsWith(QLatin1String("libjpeg:")))
            watch->m_complaint = decoderReason(withoutOptionHint(warning));
        return;
    }
    // Only the first failure is kept until clear().
    if (watch->m_failure.isEmpty()) {
        watch->m_failureNumber = number;
        const QString own = withoutOptionHint(QString::fromUtf8(text ? text : ""));
        watch->m_failureText = own.isEmpty() ? msg::UnknownError : own;
        // Out-of-memory text is kept as GDAL says it rather than mapped through decoderReason.
        watch->m_failure = number == CPLE_OutOfMemory ? own : decoderReason(own);
        if (watch->m_failure.isEmpty())
            watch->m_failure = msg::UnknownError;
    }
}

QString damagedPictureMessage(const QString& gdalReason)
{
    return msg::PictureDamaged.arg(gdalReason);
}

}  // namespace tessaryx
