// The ids of tarnel-gui's resources, shared by tarnel-gui.rc and the code that loads them.
#pragma once

// The program's own icon, which Explorer shows for the file (the lowest id), and the
// window's.
#define TARNEL_GUI_WINDOW_ICON 1
// The notification area's, with images drawn for 16 to 32 pixels.
#define TARNEL_GUI_TRAY_ICON 2
