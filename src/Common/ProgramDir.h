#pragma once

#include <QString>

// The folder for the files the program keeps beside itself (the converted
// slides, saved screenshots, the chat picture cache): the executable's folder
// when the user may write there, else the application's data folder, which
// is made when missing. The environment variable QX_PROGRAM_DIR, when set,
// names the folder instead (tests). "/" separators, no trailing one.
QString writableProgramDir();
