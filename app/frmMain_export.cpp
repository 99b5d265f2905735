// The export command of the main window.
#include "frmMain.h"

void TfMain::aExportExecute() {}
