/*
 * Keeps the factory in a heap object that is never freed; instance() calls it anew each time.
 */
#include "CustomControls/PictureViewer.h"

namespace {

PictureViewer::Factory &factory()
{
    static auto *f = new PictureViewer::Factory;
    return *f;
}

} // namespace

PictureViewer::~PictureViewer() = default;

void PictureViewer::setFactory(Factory f)
{
    factory() = std::move(f);
}

PictureViewer *PictureViewer::instance()
{
    const Factory &f = factory();
    return f ? f() : nullptr;
}
