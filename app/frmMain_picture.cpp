// The picture side of the main window: the image view, opening a picture, the export frame.
#include "frmMain.h"

void TfMain::CreatePictureArea() {}

void TfMain::OpenDialog() {}

void TfMain::OpenImg(const QString& fn) { (void)fn; }
