// The main panel's search over friends, classes and public courses.
#include "Form/MainForm.h"

void MainForm::slot_textChanged() {}
