#pragma once
// The program's name, version and the addresses it opens, kept in one place.
#include <QString>

namespace tessaryx {

// The application title, also the main window's caption without a picture.
inline const QString kAppTitle = QStringLiteral("API Калвон.Карт. Подготовка слоя тайлов");

// Addresses behind the About box links and the API key sign-up page.
inline const QString kMakerUrl = QStringLiteral("https://pelmo.example.com/");
inline const QString kOSGeoUrl = QStringLiteral("https://www.osgeo.org/");
inline const QString kApiHomeUrl = QStringLiteral("https://api.kalvon.example.com/maps/");
inline const QString kCompanyUrl = QStringLiteral("https://www.kalvon.example.com/");
inline const QString kApiKeyUrl = QStringLiteral("https://api.kalvon.example.com/maps/key/");

// The program's version, four numbers joined by "." ("1.0.0.0").
QString programVersion();

// The folder that holds the program, with a trailing "/".
QString programDir();
// One of the program's data files (findDataFile()); when it is nowhere, the
// path it would have in the installed tree.
QString dataFilePath(const QString& fileName);
// The program's own help page.
QString helpFilePath();

// GDAL's data folder for a program folder: the folder itself (with a trailing
// "/") when it carries GDAL's data files, as in a portable bundle; otherwise
// "" so that GDAL and PROJ use the system's data.
QString gdalDataDirFor(const QString& folder);

}  // namespace tessaryx
