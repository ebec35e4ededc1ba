#pragma once

#include <QString>

#include <functional>

// The picture viewer as the shared widgets reach it. The viewer window itself
// (ShowImage) belongs to the IM windows, a layer above; the program installs
// it here at start-up, tests install a recorder.
class PictureViewer
{
public:
    virtual ~PictureViewer();

    // Loads the picture file into the viewer; a file that cannot be loaded
    // leaves the viewer empty, unreported.
    virtual void showImage(const QString &path) = 0;
    // Brings the viewer to the screen.
    virtual void showViewer() = 0;

    using Factory = std::function<PictureViewer *()>;
    // Installs what instance() returns; an empty factory removes it.
    static void setFactory(Factory factory);
    // The installed viewer, or nullptr when none is installed.
    static PictureViewer *instance();
};
