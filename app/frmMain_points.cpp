// Control points on the picture and in the point grid.
#include "frmMain.h"

void TfMain::CreatePointGrid() {}

int TfMain::PointCount() const { return 0; }

void TfMain::aAddPointExecute() {}

void TfMain::aDelPointExecute() {}

void TfMain::cblinkingChange() {}

bool TfMain::FormKeyDown(QKeyEvent* event)
{
    (void)event;
    return false;
}
