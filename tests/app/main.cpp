// Entry point of the widget tests: one QApplication for all of them, headless
// unless the caller asked for a platform, settings kept in a temporary folder.
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "engine/io/gdal_setup.h"

using namespace tessaryx;

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configDir;
    qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Kalvon");
    QApplication::setApplicationName("Tessaryx");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir.path());
    initGdal(QString());
    return RUN_ALL_TESTS();
}
