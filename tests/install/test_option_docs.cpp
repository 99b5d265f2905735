// The options the programs list in --help are the options their manual pages
// describe, in English and in Russian, and the options bash completes: an
// option added without its documentation, or documented after it was removed,
// fails here. The pages themselves must format without a warning and name the
// project's version, and the Russian page keeps in step with the English one.
#include "install_test_util.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tessaryx::install_test;

namespace {

struct HelpOptions {
    std::set<QString> names;                        // "-p", "--points", ...
    std::map<QString, std::set<QString>> choices;   // "--format" -> {"jpeg", "png"} from "<jpeg|png>"
};

// The options of a --help text: the first column of the lines that start
// with "  -" ("  -p, --points <FILE>   Файл ...").
HelpOptions optionsInHelp(const QString& help)
{
    HelpOptions o;
    static const QRegularExpression line(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}|$)"), QRegularExpression::MultilineOption);
    static const QRegularExpression option(QStringLiteral("(--?[A-Za-z0-9][A-Za-z0-9-]*)(?: <([^>]*)>)?"));
    for (auto lines = line.globalMatch(help); lines.hasNext();) {
        QStringList names;
        QString value;
        for (auto m = option.globalMatch(lines.next().captured(1)); m.hasNext();) {
            const auto one = m.next();
            names << one.captured(1);
            if (!one.captured(2).isEmpty())
                value = one.captured(2);
        }
        for (const QString& name : names) {
            o.names.insert(name);
            // A value written as "a|b|c" is a fixed set of words.
            if (value.contains('|')) {
                const QStringList words = value.split('|');
                o.choices[name] = std::set<QString>(words.begin(), words.end());
            }
        }
    }
    return o;
}

// The page's roff with its escapes taken out: "\-" is "-", fonts and "\%" go.
QString plainRoff(QString text)
{
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    text.remove(QStringLiteral("\\%"));
    text.remove('"');
    return text;
}

// The options a manual page describes: those on the line after each ".TP".
std::set<QString> optionsInManualPage(const QString& path)
{
    const QStringList lines = plainRoff(QString::fromUtf8(readFile(path))).split('\n');
    static const QRegularExpression option(QStringLiteral("^--?[A-Za-z0-9][A-Za-z0-9-]*$"));
    std::set<QString> names;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].trimmed() != QLatin1String(".TP"))
            continue;
        for (QString word : lines[i + 1].split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
            if (option.match(word).hasMatch())
                names.insert(word);
    }
    return names;
}

// What the installed completion offers for the words typed so far (the last one being completed).
std::set<QString> completions(const QStringList& words)
{
    QStringList quoted;
    for (const QString& w : words)
        quoted << "'" + w + "'";
    const QString script = "source '" + sourceDir() + "/packaging/tessaryx-tile.bash-completion'\n"
                           "COMP_WORDS=(tessaryx-tile " + quoted.join(' ') + ")\n"
                           "COMP_CWORD=" + QString::number(words.size()) + "\n"
                           "_tessaryx_tile 2>/dev/null\n"
                           "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const ProcessResult r = run(QStringLiteral("/bin/bash"), {"-c", script});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    std::set<QString> offered;
    for (const QString& s : r.out.split('\n', Qt::SkipEmptyParts))
        offered.insert(s);
    return offered;
}

// The window program answers --help without a display.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

struct Program {
    const char* name;
    QString binary;
};

// The pages of both programs in both languages: man/ is English, man/ru/ Russian.
const char* const kPages[] = {"tessaryx.1", "tessaryx-tile.1"};
const char* const kLanguageDirs[] = {"", "ru/"};

QString manualPage(const QString& languageDir, const QString& page)
{
    return sourceDir() + "/man/" + languageDir + page;
}

TEST(OptionDocs, EveryListedOptionIsInTheManualPagesAndNoOther)
{
    const Program programs[] = {{"tessaryx-tile", buildDir() + "/cli/tessaryx-tile"},
                                {"tessaryx", buildDir() + "/app/tessaryx"}};
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const ProcessResult help = run(p.binary, {"--help"}, withoutDisplay());
        ASSERT_EQ(help.exitCode, 0) << qPrintable(help.err);
        const HelpOptions listed = optionsInHelp(help.out);
        EXPECT_TRUE(listed.names.count("--help")) << "the help text was not understood:\n" << qPrintable(help.out);
        for (const char* languageDir : kLanguageDirs) {
            const QString page = manualPage(languageDir, QString(p.name) + ".1");
            SCOPED_TRACE(page.toStdString());
            EXPECT_EQ(optionsInManualPage(page), listed.names);
        }
    }
}

TEST(OptionDocs, BashCompletesEveryOptionAndItsFixedValues)
{
    const ProcessResult help = run(buildDir() + "/cli/tessaryx-tile", {"--help"});
    ASSERT_EQ(help.exitCode, 0) << qPrintable(help.err);
    const HelpOptions listed = optionsInHelp(help.out);
    EXPECT_EQ(completions({"-"}), listed.names);
    ASSERT_FALSE(listed.choices.empty());
    for (const auto& [option, values] : listed.choices) {
        SCOPED_TRACE(option.toStdString());
        EXPECT_EQ(completions({option, ""}), values);
    }
    // The controls are a comma-separated list: the word after the last comma is completed.
    EXPECT_EQ(completions({"--controls", "minimap,s"}), (std::set<QString>{"minimap,scaleline", "minimap,scrollzoom"}));
}

TEST(OptionDocs, ManualPagesFormatWithoutWarnings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    for (const char* languageDir : kLanguageDirs) {
        for (const char* name : kPages) {
            const QString page = manualPage(languageDir, name);
            SCOPED_TRACE(page.toStdString());
            const ProcessResult r = run("groff", {"-man", "-ww", "-z", "-K", "utf8", "-Tutf8", page}, env);
            ASSERT_TRUE(r.finished) << "groff (package groff-base) is needed: " << qPrintable(r.err);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, "");
            // The title line names this version, so a release does not ship the last one's page.
            const QString title = QString::fromUtf8(readFile(page)).section('\n', 0, 0);
            EXPECT_TRUE(title.startsWith(".TH ") && title.contains(QStringLiteral("\"Tessaryx %1\"").arg(TESSARYX_VERSION)))
                << qPrintable(title);
        }
    }
}

// What must read the same in both languages: the title line's name, section
// and date, the exit statuses, the example commands, the pages referred to.
struct PageFacts {
    QString titleStart;                 // ".TH TESSARYX\-TILE 1 2026\-12\-13"
    QStringList exitStatuses;           // "0", "1", "2", ...
    QStringList exampleLines;           // the lines between .nf and .fi
    QStringList references;             // ".BR tessaryx (1)" lines
    int sections = 0;
};

PageFacts pageFacts(const QString& path)
{
    PageFacts f;
    const QStringList lines = QString::fromUtf8(readFile(path)).split('\n');
    // The exit statuses are the section whose items are plain numbers.
    static const QRegularExpression status(QStringLiteral("^\\.B (\\d+)$"));
    bool inExample = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(".TH "))
            f.titleStart = line.section(' ', 0, 3);
        else if (line.startsWith(".SH "))
            ++f.sections;
        else if (line == ".nf")
            inExample = true;
        else if (line == ".fi")
            inExample = false;
        else if (inExample)
            f.exampleLines << line;
        else if (line.startsWith(".BR ") && line.contains(" (1)"))
            f.references << line;
        if (i > 0 && lines[i - 1] == ".TP") {
            if (const auto m = status.match(line); m.hasMatch())
                f.exitStatuses << m.captured(1);
        }
    }
    return f;
}

TEST(OptionDocs, RussianPagesKeepInStepWithTheEnglishOnes)
{
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    for (const char* name : kPages) {
        SCOPED_TRACE(name);
        const QString english = manualPage("", name);
        const QString russian = manualPage("ru/", name);
        const PageFacts en = pageFacts(english);
        const PageFacts ru = pageFacts(russian);
        EXPECT_EQ(ru.titleStart, en.titleStart);
        EXPECT_EQ(ru.sections, en.sections);
        EXPECT_FALSE(en.exitStatuses.isEmpty());
        EXPECT_EQ(ru.exitStatuses, en.exitStatuses);
        EXPECT_FALSE(en.exampleLines.isEmpty());
        EXPECT_EQ(ru.exampleLines, en.exampleLines);
        EXPECT_EQ(ru.references, en.references);
        // The name line, which whatis and apropos show, is Russian.
        const QStringList lines = QString::fromUtf8(readFile(russian)).split('\n');
        const qsizetype nameSection = lines.indexOf(QStringLiteral(".SH ИМЯ"));
        ASSERT_GE(nameSection, 0);
        ASSERT_LT(nameSection + 1, lines.size());
        EXPECT_TRUE(lines[nameSection + 1].contains(cyrillic)) << qPrintable(lines[nameSection + 1]);
    }
}

}  // namespace
