#pragma once

#include <QString>

#include "platform/office/SlideConverter.h"

// LibreOffice in headless mode: one `soffice --convert-to pdf` child per
// call, with a private profile and output folder that are removed afterwards.
// The child leads its own process group, so a time-out takes the whole office
// suite down with it and nothing of a run outlives the call.
class SofficeConverter : public SlideConverter
{
public:
    // Finds "soffice" on PATH.
    SofficeConverter();
    // The program to run as soffice; empty means none is installed.
    explicit SofficeConverter(const QString &program);

    QString program() const { return m_program; }

    Result convert(const QString &source, const QString &outDir, int timeoutMs) override;

private:
    QString m_program;
};
