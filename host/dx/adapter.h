// The standard adapter: the hardware every back end of the display starts
// from. The test and memory back ends take it as it is (a test may change
// the sim's copy); the GL one changes what it knows better (its names,
// video memory and display modes).
#pragma once

#include "host/dx/backend.h"

namespace host::dx {

// One default device without GUID (1024 x 768 desktop, 64 MB free, modes
// 640x480 and 800x600 at 16, 24 and 32 bits, one hardware T&L Direct3D
// device, alpha and z formats).
TAdapterInfo StandardAdapter();
// Its Direct3D device.
TD3DDeviceInfo HardwareDevice();

}  // namespace host::dx
