// Loading and saving point files from the main window.
#include "frmMain.h"

void TfMain::OpenPointsDialog() {}

void TfMain::aSavePointsExecute() {}
