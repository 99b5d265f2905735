#pragma once
// The window program's command line, "tessaryx [PICTURE [POINTS]]": what it
// asks for, and opening the files it names the way the window's commands do.
#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace tessaryx {

class MainWindow;

enum class StartAction { Open, Help, Version, BadUsage };

struct StartRequest {
    StartAction action = StartAction::Open;
    QString picture;   // "" when none was given
    QString points;    // "" when none was given
    QString error;     // what is wrong, for BadUsage
};

// arguments[0] is the program. "-h"/"--help" and "--version" win wherever they
// stand (before "--"), so that they work before Qt removed its own options.
StartRequest parseStartArguments(const QStringList& arguments);

// The texts printed for --help and --version.
QString startHelpText();
QString startVersionText();

// Opens picture as "Открыть изображение" does and then, when it opened,
// the point file as "Загрузить точки" does, with the same messages and
// questions. Either name may be empty.
void openStartFiles(MainWindow& window, const QString& picture, const QString& points);

// The files dropped onto the window: the first point file (by its extension,
// .txt, .csv or .xml) and the first other file, taken for a picture. Only
// local files count; both empty when there are none.
StartRequest droppedFiles(const QList<QUrl>& urls);

}  // namespace tessaryx
