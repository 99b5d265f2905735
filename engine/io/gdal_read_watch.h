#pragma once
// GDAL's messages while a picture is read on this thread: the first failure
// is the cause (GDAL adds its own "IReadBlock failed" wrappers after it). For
// an export, JPEG's recoverable complaints (premature end, corrupt data) count
// as failures, so that a damaged JPEG stops its reading like a damaged PNG
// does; for the window they stay warnings, remembered as damage, so that it
// can show what was read.
#include <cpl_error.h>

#include <QString>

#include <optional>
#include <string>

namespace tessaryx {

enum class JpegComplaints { Fail, Warn };

class GdalReadWatch {
public:
    // allowLargeJpeg: the caller has budgeted the memory libjpeg needs for a
    // large progressive JPEG, which GDAL refuses to decode by default.
    explicit GdalReadWatch(bool allowLargeJpeg = false, JpegComplaints jpeg = JpegComplaints::Fail);
    ~GdalReadWatch();
    GdalReadWatch(const GdalReadWatch&) = delete;
    GdalReadWatch& operator=(const GdalReadWatch&) = delete;

    bool failed() const { return !m_failure.isEmpty(); }
    // The first failure's reason in Russian (decoderReason of GDAL's text).
    const QString& failure() const { return m_failure; }
    // GDAL's own text of the first failure, for failures that are not the picture's.
    const QString& failureText() const { return m_failureText; }
    // The first failure, or else the first complaint of the JPEG decoder that
    // did not stop the reading: what is wrong with the picture; empty when
    // nothing was.
    QString damage() const { return m_failure.isEmpty() ? m_complaint : m_failure; }
    // The first failure was GDAL running out of memory.
    bool outOfMemory() const { return m_failureNumber == CPLE_OutOfMemory; }
    // Forgets what was seen, for the next attempt.
    void clear();

private:
    static void CPL_STDCALL onMessage(CPLErr errorClass, CPLErrorNum number, const char* text);

    // The thread-local value a config option had before, restored on exit.
    struct SavedOption {
        const char* key;
        std::optional<std::string> value;
    };
    void setOption(SavedOption& saved, const char* key, const char* value);
    static void restore(const SavedOption& saved);

    SavedOption m_jpegWarnings{};
    SavedOption m_largeJpeg{};
    QString m_failure;
    QString m_failureText;
    QString m_complaint;
    CPLErrorNum m_failureNumber = CPLE_None;
};

// A decoder's own (English) text turned into the Russian reason: a file cut
// short, damaged data of its format; any other text kept inside a Russian one.
QString decoderReason(const QString& text);

// The message of the picture's damage: "Изображение повреждено: <GDAL's reason>".
QString damagedPictureMessage(const QString& gdalReason);

}  // namespace tessaryx
