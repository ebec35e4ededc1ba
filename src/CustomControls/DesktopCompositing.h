#pragma once

class QWidget;

// Whether the desktop composites windows: only then do translucent windows
// show what lies beneath them (on X11, while a compositing manager runs).
// True where the platform has no such question (offscreen).
bool desktopComposites();

// Makes a frameless popup translucent where the desktop composites; without
// a compositor it stays opaque (its palette's background under what it
// paints), as transparent parts would show black there.
void setTranslucentIfComposited(QWidget *window);
