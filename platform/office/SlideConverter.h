#pragma once

#include <QString>

// Turns one slide file (anything the office suite opens as a presentation)
// into a PDF file. Synchronous: the call returns when the PDF is written, the
// conversion failed or the time-out passed, so it belongs on a worker thread.
// No callbacks; the converter keeps no state between calls.
class SlideConverter
{
public:
    struct Result {
        bool ok = false;
        QString pdfPath; // the PDF in outDir when ok
        QString message; // why it failed, for the log
    };

    // A first start with a fresh office profile alone can take a minute.
    static constexpr int DefaultTimeoutMs = 180 * 1000;

    virtual ~SlideConverter();

    // Converts source (an absolute path) into outDir, an existing folder
    // that the caller owns; the PDF is named after the source's base name.
    virtual Result convert(const QString &source, const QString &outDir, int timeoutMs) = 0;
};
