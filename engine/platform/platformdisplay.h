// The display handler the program puts in the platform's display slot.
#pragma once

class TDisplayHandler;

// The 3-D display handler on the installed display back end. Made by the
// platform's slot, which installs the display host first.
TDisplayHandler* CreatePlatformDisplay();
