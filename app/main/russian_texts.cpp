#include "app/main/russian_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>

namespace tessaryx {

namespace {

// English source text -> Russian text. The button texts come in Qt's plain
// and mnemonic forms, since some platform themes use the latter.
const QHash<QString, QString>& overrides()
{
    static const QHash<QString, QString> table = {
        {"OK", "Ok"},
        {"&OK", "&Ok"},
        {"Cancel", "Отмена"},
        {"&Cancel", "&Отмена"},
        {"Yes", "Да"},
        {"&Yes", "&Да"},
        {"No", "Нет"},
        {"&No", "&Нет"},
        {"Close", "Закрыть"},
        {"&Close", "&Закрыть"},
        {"Apply", "Применить"},
        {"Abort", "Прервать"},
        {"Retry", "Повторить"},
        {"Ignore", "Пропустить"},
        {"Help", "Справка"},
        {"Yes to &All", "Да для &всех"},
        {"N&o to All", "Н&ет для всех"},
        {"Save", "Сохранить"},
        {"&Save", "&Сохранить"},
        {"Open", "Открыть"},
        {"&Open", "&Открыть"},
        // the file dialogs' type column, which Qt's Russian translation leaves out
        {"Folder", "Папка"},
        {"Drive", "Диск"},
        {"Shortcut", "Ярлык"},
    };
    return table;
}

}  // namespace

QString russianOverride(const QString& english)
{
    const auto& t = overrides();
    auto it = t.constFind(english);
    return it == t.constEnd() ? QString() : it.value();
}

QString RussianTexts::translate(const char*, const char* sourceText, const char*, int) const
{
    if (!sourceText)
        return QString();
    return russianOverride(QString::fromUtf8(sourceText));
}

void installRussianTexts()
{
    static bool installed = false;
    auto* app = QCoreApplication::instance();
    if (!app || installed)
        return;
    installed = true;
    auto* qtTexts = new QTranslator(app);
    if (qtTexts->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    // Installed last, so it is asked first.
    QCoreApplication::installTranslator(new RussianTexts(app));
}

}  // namespace tessaryx
