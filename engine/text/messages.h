#pragma once
// The engine's message texts, each defined once. The user sees them as they are.
#include <QString>

namespace tessaryx {

namespace msg {
inline const QString CannotOpenFile = QStringLiteral("Не удалось открыть файл %1.\r\nФайл не существует или его формат не поддерживается");
inline const QString CannotConvertToRGBA = QStringLiteral("Не удалось перевести изображение в режим RGBA (8 бит на канал)");
inline const QString NoEPSGData = QStringLiteral("Не удалось загрузить EPSG-проекцию. Отсутствуют файлы данных");
inline const QString NoTransformer = QStringLiteral("Не удалось рассчитать преобразование координат между проекциями");
inline const QString NoWarpOutput = QStringLiteral("Не удалось рассчитать преобразование изображения.\r\nПроверьте координаты точек привязки");
inline const QString NoSourceZoom = QStringLiteral("Не удалось определить максимальный масштабный уровень.\r\nПроверьте координаты точек привязки");
inline const QString NoScale = QStringLiteral("Не удалось рассчитать преобразование масштаба.\r\nПроверьте координаты точек привязки");
inline const QString OutOfMemory = QStringLiteral("Недостаточно памяти");
inline const QString UnknownError = QStringLiteral("Неизвестная ошибка");
inline const QString MaskForbiddenChars = QStringLiteral("Маска имен файлов тайлов не может содержать символы : * ? \" < > | ");
inline const QString MaskNoXY = QStringLiteral("В маске имен файлов отстутствуют координаты тайла (%x, %y)");
inline const QString MaskNoX = QStringLiteral("В маске имен файлов отсутствует x-координата тайла (%x)");
inline const QString MaskNoY = QStringLiteral("В маске имен файлов отсутствует y-координата тайла (%y)");
inline const QString MaskErrorCaption = QStringLiteral("Ошибка в маске имен файлов тайлов");
// Failures that must not pass as a finished export.
inline const QString WarpFailed = QStringLiteral("Ошибка при трансформировании изображения:\r\n%1");
inline const QString EmptyFrame = QStringLiteral("В выбранной рамке нет ни одной непрозрачной точки изображения");
inline const QString CannotWriteTile = QStringLiteral("Не удалось записать файл тайла %1");
inline const QString CannotCreateDir = QStringLiteral("Не удалось создать папку %1");
// The reason when a name on the way to a folder is taken by a file.
inline const QString PathIsAFile = QStringLiteral("Это имя уже носит файл, а не папка");
inline const QString NoOutputFolder = QStringLiteral("Не указана папка для тайлов");
// %1 the output folder.
inline const QString FolderInUse = QStringLiteral("Папка %1 уже используется другим экспортом");
// %1 megabytes: the replaced files stay until the run ends, so that a cancel can put them back.
inline const QString KeptAsideSpace = QStringLiteral("Замененные файлы хранятся до конца экспорта, чтобы их можно было вернуть, и занимают %1 МБ");
// %1 the file name, %2..%4 and %5..%7 the two tiles' level, x and y.
inline const QString TileNamesCollide = QStringLiteral("Маска имен файлов дает двум тайлам одно имя %1: уровень %2, x %3, y %4 и уровень %5, x %6, y %7.\r\nРазделите числа в маске нецифровыми знаками, а при нескольких уровнях добавьте %z");
// %1 the page, %2..%4 the tile's level, x and y.
inline const QString PageIsTile = QStringLiteral("Страница %1 носит имя тайла: уровень %2, x %3, y %4");
inline const QString ZoomAboveSource = QStringLiteral("Масштабный уровень %1 подробнее исходного уровня %2.\r\nВыберите уровень не выше %2");
inline const QString CannotEncodeTile = QStringLiteral("Не удалось сжать тайл: %1");
inline const QString ApiKeyForbiddenChars = QStringLiteral("Ключ API может содержать только латинские буквы, цифры и знаки - _ . ~");
inline const QString CannotReadTemplate = QStringLiteral("Не удалось прочитать шаблон страницы %1");
// Refused before anything is written or allocated.
// %1 × %2 the layer's pixels at level %3, %4 its tiles ("N тайлов"), %5 the limit.
inline const QString TooManyTiles = QStringLiteral("Слой получается слишком большим: %1 × %2 пикселей на уровне %3, всего %4 (допускается не более %5).\r\nПроверьте координаты точек привязки и выбранные уровни");
// %1 the layer's width ("N пикселей") at level %2; %3 and %4 megabytes.
inline const QString TileRowTooWide = QStringLiteral("Слой получается слишком широким: %1 на уровне %2. Один ряд тайлов занял бы %3 МБ памяти, а доступно %4 МБ.\r\nВыберите уровень ниже или рамку меньше");
// A picture cut without points: %1 × %2 its pixels, %3 the level, %4 its world's side, %5 the smallest level that holds it.
inline const QString PictureLargerThanWorld = QStringLiteral("Изображение %1 × %2 пикселей больше всего мира на уровне %3 (%4 × %4 пикселей).\r\nНаименьший уровень, на котором оно помещается, — %5");
inline const QString PathOutsideFolder = QStringLiteral("Файл %1 оказался бы вне папки %2.\r\nИмена с \"..\" не должны выводить из папки тайлов");
inline const QString LinkOnPath = QStringLiteral("%1 — символическая ссылка.\r\nФайлы экспорта не записываются через символические ссылки");
// %1 the number of files, %2 one of them.
inline const QString ExistingTileFiles = QStringLiteral("В папке уже есть файлы с именами тайлов (%1), например %2");
// %1 the points beyond the grid's latitude limit, each msg::PointAndLatitude.
inline const QString LatitudeBeyondGrid = QStringLiteral("Широта точек привязки %1 лежит за пределами проекции EPSG:%2 (от -%3° до %3°).\r\nПроверьте координаты точек привязки");
inline const QString PointAndLatitude = QStringLiteral("%1 (%2°)");
// The points' own geometry; %1 and %2 the points' numbers (a list "1, 4" where plural).
inline const QString PointsWithoutCoordinates = QStringLiteral("Не заданы долгота или широта точек привязки: %1.\r\nУ каждой точки должны быть обе координаты");
inline const QString TooFewPoints = QStringLiteral("Для привязки нужны хотя бы три точки с долготой и широтой, а задано только %1");
// %3, %4 the pixel's column and row.
inline const QString PointsOnOnePixel = QStringLiteral("Точки привязки %1 и %2 стоят на одном пикселе (%3, %4), но долгота и широта у них разные.\r\nПроверьте координаты точек привязки");
// %3, %4 the longitude and latitude.
inline const QString PointsAtOnePlace = QStringLiteral("У точек привязки %1 и %2 одинаковые долгота и широта (%3°, %4°), но на изображении они стоят в разных местах.\r\nПроверьте координаты точек привязки");
inline const QString PointsOnLineInPicture = QStringLiteral("Все точки привязки стоят на изображении на одной прямой: по ним нельзя рассчитать привязку.\r\nДобавьте точку в стороне от этой прямой");
inline const QString PointsOnLineOnMap = QStringLiteral("Долгота и широта всех точек привязки лежат на одной прямой (например, у всех точек одна широта): по ним нельзя рассчитать привязку.\r\nПроверьте координаты точек привязки");
inline const QString PointsTurnedOver = QStringLiteral("Точки привязки %1 расположены на изображении иначе, чем на карте: часть изображения при привязке перевернулась бы.\r\nПроверьте, не перепутаны ли координаты этих точек");
// %1 the points' mean error ("N пикселей"), %2 their spread in the picture, %3 the worst points.
inline const QString PointsDisagree = QStringLiteral("Точки привязки не согласуются друг с другом: средняя ошибка %1 при размахе точек %2. Сильнее всего отклоняются точки %3.\r\nПроверьте, не перепутаны ли координаты точек привязки");
// The points' coordinate system: %1 its EPSG code, %2 its name.
inline const QString UnknownPointsCrs = QStringLiteral("Система координат EPSG:%1 не найдена в базе EPSG");
inline const QString PointsCrsNotGeographic = QStringLiteral("EPSG:%1 (%2) — не географическая система координат.\r\nДолгота и широта точек привязки задаются в географической системе (например, EPSG:4284 или EPSG:4326)");
// %1 the point's number.
inline const QString PointNotConverted = QStringLiteral("Не удалось пересчитать в WGS 84 координаты точки привязки %1");
// The transformations: %1 the polynomial's order.
inline const QString TransformAutomatic = QStringLiteral("Автоматически");
inline const QString TransformPolynomial = QStringLiteral("Полином %1-й степени");
inline const QString TransformSpline = QStringLiteral("Тонкая пластина");
// %1 the transformation's name, %2 the points it needs.
inline const QString TooFewPointsForTransform = QStringLiteral("Для преобразования «%1» нужно не менее %2 точек привязки с координатами");
inline const QString ZoomOutOfRange = QStringLiteral("Масштабный уровень %1 вне допустимых пределов (0 - 23)");
// A job the front ends should never have made; said plainly all the same.
inline const QString LevelCountOutOfRange = QStringLiteral("Количество уровней %1 вне допустимых пределов (не менее 1)");
inline const QString TransparencyOutOfRange = QStringLiteral("Прозрачность %1 вне допустимых пределов (0 - 255)");
inline const QString ThreadCountOutOfRange = QStringLiteral("Число потоков %1 вне допустимых пределов (0 - 256)");
// %1..%4 left, top, right, bottom as given (-1: the picture's edge), %5 × %6 the picture.
inline const QString FrameOutsidePicture = QStringLiteral("Рамка %1, %2 - %3, %4 не лежит внутри изображения %5 × %6 пикселей");
inline const QString NoPageFile = QStringLiteral("Не указан файл страницы карты");
inline const QString NoPageTemplate = QStringLiteral("Не указан шаблон страницы карты");
// Reading a picture for the view.
inline const QString PictureNotReadable = QStringLiteral("Файл %1 не является изображением или его формат не поддерживается");
inline const QString PictureEmpty = QStringLiteral("Файл %1 не содержит изображения");
inline const QString PictureReadFailed = QStringLiteral("Не удалось прочитать файл %1. %2");
inline const QString PictureLoadStopped = QStringLiteral("Загрузка изображения прервана");
// Refused before any pixel is read: %1 × %2 the picture's size in pixels,
// %3 its bytes, %4 what is missing.
inline const QString PictureTooLarge = QStringLiteral("Изображение слишком велико: %1 × %2 точек (%3). %4");
inline const QString NoMemory = QStringLiteral("Недостаточно памяти.");
inline const QString NoMemoryNorDisk = QStringLiteral("Недостаточно памяти и места во временной папке.");
// The picture's data is damaged: %1 GDAL's reason.
inline const QString PictureDamaged = QStringLiteral("Изображение повреждено: %1");
// %1 × %2 the pixels the header claims, %3 the file's length in bytes.
inline const QString FileTooShortForHeader = QStringLiteral("заголовок обещает %1 × %2 точек, а в файле всего %3 байт");
// The reason why a picture file cannot be opened, for CannotOpenFileBecause.
inline const QString FileIsEmpty = QStringLiteral("файл пуст (0 байт)");
// %1 the file, %2 the number of frames with its word ("2 кадра").
inline const QString AnimatedGif = QStringLiteral("Файл %1 — анимированный GIF (%2). Изображение с несколькими кадрами не открывается: сохраните нужный кадр отдельным файлом");
// %1 the file, %2 the header's version, %3 the bits per pixel, %4 the compression's number.
inline const QString BmpLayoutUnsupported = QStringLiteral("Файл %1 — BMP с заголовком версии %2 (%3 бит на точку, сжатие %4); такой BMP не поддерживается. Сохраните изображение в PNG или TIFF");
// The decoders' reasons for damage, in place of their own English texts.
inline const QString DecoderFileCut = QStringLiteral("файл обрывается раньше конца изображения");
inline const QString DecoderPngChecksum = QStringLiteral("не сходится контрольная сумма блока PNG: данные испорчены");
inline const QString DecoderPngData = QStringLiteral("сжатые данные PNG испорчены");
inline const QString DecoderGifData = QStringLiteral("данные GIF испорчены или файл обрывается раньше конца изображения");
inline const QString DecoderJpegData = QStringLiteral("данные JPEG испорчены");
inline const QString DecoderTiffData = QStringLiteral("данные TIFF испорчены или файл обрывается раньше конца изображения");
// %1 the decoder's own text, when it is none of the above.
inline const QString DecoderOther = QStringLiteral("данные изображения испорчены (%1)");
// Shown by the window, which keeps what it could read.
inline const QString PicturePartlyDamaged = QStringLiteral("Изображение повреждено, часть изображения может отсутствовать: %1");
// %1 the temporary file, %2 the system's reason.
inline const QString CannotWriteTemporary = QStringLiteral("Не удалось записать временный файл %1: %2");
// A file that could not be read or written: %1 the file, %2 the system's reason.
inline const QString CannotOpenFileBecause = QStringLiteral("Не удалось открыть файл %1: %2");
inline const QString CannotReadFileBecause = QStringLiteral("Не удалось прочитать файл %1: %2");
inline const QString CannotWriteFileBecause = QStringLiteral("Не удалось записать файл %1: %2");
// Point files: the caption of their questions.
inline const QString PointLoadCaption = QStringLiteral("Загрузка точек привязки");
// The word forms of "точка" and "поле" for a count.
inline const QString PointOne = QStringLiteral("точка");
inline const QString PointFew = QStringLiteral("точки");
inline const QString PointMany = QStringLiteral("точек");
inline const QString FieldOne = QStringLiteral("поле");
inline const QString FieldFew = QStringLiteral("поля");
inline const QString FieldMany = QStringLiteral("полей");
// %1, %2 the point's pixel.
inline const QString PointOutsidePicture = QStringLiteral("Координаты точки (%1, %2) выходят за границы изображения. Поставить точку на границе изображения?");
// TXT: %1 the section's number.
inline const QString TxtSectionEmpty = QStringLiteral("раздел [GCP%1] пуст");
inline const QString TxtSectionMissing = QStringLiteral("нет раздела [GCP%1]");
// %1 the file, %2 one of the two above, %3 %4 the points after it, %5 the last section's number.
inline const QString TxtPointsAfterBreak = QStringLiteral("Файл %1: %2, а после него в файле есть ещё %3 %4 (до [GCP%5])");
// %1 the file, %2 the section's number, %3 the point's.
inline const QString TxtSectionPlace = QStringLiteral("Файл %1, раздел [GCP%2] (точка %3)");
// %1 the place above, %2 the key, %3 its text.
inline const QString TxtValueMissing = QStringLiteral("%1: нет значения %2");
inline const QString TxtValueNotInteger = QStringLiteral("%1: значение %2 %3 не является целым числом");
inline const QString TxtValueNotNumber = QStringLiteral("%1: значение %2 %3 не является числом");
// CSV: %1 the file, %2 the line's number, %3 what is wrong with it.
inline const QString CsvLinePlace = QStringLiteral("Файл %1, строка %2: %3");
// %1 %2 the number of fields with its word.
inline const QString CsvFieldCount = QStringLiteral("%1 %2 вместо 4 (x, y, долгота, широта)");
inline const QString CsvDecimalCommaHint = QStringLiteral(". Если в числах десятичная запятая, поля разделяются знаком «;»");
// %1 the field's text.
inline const QString CsvNotInteger = QStringLiteral("%1 не является целым числом");
inline const QString CsvNotNumber = QStringLiteral("%1 не является числом");
// XML: %1 the file, %2 the parser's reason, %3 the line.
inline const QString XmlNotWellFormed = QStringLiteral("Файл %1 не является правильным XML-документом: %2 (строка %3)");
inline const QString XmlNoRoot = QStringLiteral("нет корневого элемента");
// %1 the file, %2 the element, %3 the attribute or its text.
inline const QString XmlAttributeMissing = QStringLiteral("Файл %1: у элемента %2 нет атрибута %3");
inline const QString XmlNotNumber = QStringLiteral("Файл %1, элемент %2: %3 не является числом");
// Tile encoding: %1 the value asked for.
inline const QString TileSizeInvalid = QStringLiteral("размер тайла %1 пикселей (допускается 256 или 512)");
inline const QString TileQualityInvalid = QStringLiteral("качество %1 (допускается от 1 до 100)");
// Tiles in one file (GeoPackage, MBTiles): %1 the reason, one of the texts below.
inline const QString TileStoreLayoutInvalid = QStringLiteral("Тайлы нельзя записать в один файл: %1");
inline const QString MbTilesNeedsWebGrid = QStringLiteral("формат MBTiles допускает только сетку EPSG:3857 (веб-Меркатор). Для сетки EPSG:3395 выберите GeoPackage или папку");
inline const QString TileStoreNoLevels = QStringLiteral("не задано ни одного уровня");
// %1 the level.
inline const QString TileStoreLevelInvalid = QStringLiteral("уровень %1 указан дважды или его тайлы выходят за пределы уровня");
// %1..%3 the tile's level, x and y.
inline const QString TileOutsideStore = QStringLiteral("тайл (уровень %1, x %2, y %3) не входит в слой");
inline const QString TileStoredTwice = QStringLiteral("один тайл записан дважды");
// %1 the file.
inline const QString TileStoreExists = QStringLiteral("Файл %1 уже существует");
inline const QString NameIsAFolder = QStringLiteral("Это имя уже носит папка, а не файл");
// The user's own background map address.
inline const QString BackgroundUrlInvalid = QStringLiteral("Адрес тайлов подложки должен начинаться с http:// или https:// и содержать {z}, {x} и {y}; кроме них допускаются только {key} и {s}, пробелы не допускаются");
// The job's tile settings: %1 the value asked for.
inline const QString QualityOutOfRange = QStringLiteral("Качество тайлов %1 вне допустимых пределов (1 - 100)");
inline const QString LosslessNeedsWebp = QStringLiteral("Сжатие без потерь возможно только для тайлов WebP");
inline const QString TileSizeOutOfRange = QStringLiteral("Размер тайла %1 пикселей не поддерживается (допускается 256 или 512)");
inline const QString NoPageForOneFile = QStringLiteral("Страница с картой создается только для тайлов в папке, не для одного файла");
inline const QString ResumeNeedsFolder = QStringLiteral("Продолжить прерванный экспорт можно только для тайлов в папке");
}  // namespace msg

}  // namespace tessaryx
