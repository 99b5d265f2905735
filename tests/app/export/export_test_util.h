#pragma once
// The export dialogs' own test helpers.
#include "app/export/export_dialog.h"

#include <QTest>

namespace tessaryx {

// Shows the settings dialog and lets the event loop run until its plan is
// back (at most a minute); whether it came.
inline bool showPlanned(ExportDialog& dlg)
{
    dlg.show();
    return QTest::qWaitFor([&] { return !dlg.isPlanning(); }, 60000);
}

}  // namespace tessaryx
