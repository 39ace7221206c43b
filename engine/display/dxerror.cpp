/*
 * Turns DirectX result codes, capability words and surface descriptions into readable text for a
 * log. Failed calls enter through DxCheck or DxLogError, which look the code up in a sorted table
 * and write one log line; running out of video memory also calls a hook kept in a file-wide
 * pointer. The dump functions return strings and change nothing: each one builds its text by
 * testing flag words against static tables and appending a line for every table row whose bit is
 * set. The larger dumps, such as those for a device or a surface, are put together from the
 * smaller ones.
 */
#include "engine/display/dxerror.h"

#include <cstdarg>
#include <cstdint>

#include "engine/base/log.h"

namespace {
// One row of the lookup table: a result code and the sentence logged for it. The sentences end in
// a space, which shows up in the log before the comma that DxLogError puts after them.
struct TErrorRow {
  // HRESULT is a signed type, while literals such as 0x8000000A are unsigned. The rows therefore
  // cast each code, since a braced initialiser does not accept a narrowing conversion. A new row
  // must go in at its place by unsigned value, or the binary search can miss it and its
  // neighbours.
  HRESULT code;
  const char* text;
};
// Sorted by code (as unsigned) for the lookup.
const TErrorRow kErrors[] = {
    {(HRESULT)0x00000000, "The request completed successfully. "},
    {(HRESULT)0x00000001, "The call succeeded, but there was nothing to do or the answer is no. "},
    {(HRESULT)0x00000002, "The call succeeded; the input device must be polled to report its state. "},
    {(HRESULT)0x00000003, "The effect was started, but its download to the device was skipped. "},
    {(HRESULT)0x00000004, "The effect was stopped and started again to take the new parameters. "},
    {(HRESULT)0x00000008, "The effect's parameters were cut down to what the device can play. "},
    {(HRESULT)0x0000000C, "The effect's parameters were cut down to what the device can play, and the effect was started again. "},
    {(HRESULT)0x8000000A, "The data is not available yet; the operation is still pending. "},
    {(HRESULT)0x80004001, "The function is not implemented by this object. "},
    {(HRESULT)0x80004002, "The object does not offer the requested interface. "},
    {(HRESULT)0x80004005, "There is an undefined error condition. "},
    {(HRESULT)0x80040110, "The object cannot be created as part of an aggregate. "},
    {(HRESULT)0x80040154, "The requested class is not registered on this system. "},
    {(HRESULT)0x800401F0, "The component library has not been initialised for this thread. "},
    {(HRESULT)0x80040201, "The input device has no room left for another effect. "},
    {(HRESULT)0x80040202, "Not all of the data fitted into the buffer; more is waiting. "},
    {(HRESULT)0x80040203, "The effect has not been downloaded to the input device. "},
    {(HRESULT)0x80040204, "The input device cannot be changed while it holds effects. "},
    {(HRESULT)0x80040205, "The operation needs the input device to be acquired for exclusive use. "},
    {(HRESULT)0x80040206, "The effect cannot be downloaded because some of its parameters are missing. "},
    {(HRESULT)0x80040207, "The input device is not set up for buffered data. "},
    {(HRESULT)0x80040208, "The parameters of an effect cannot be changed while it plays. "},
    {(HRESULT)0x80040209, "The input device has been unplugged. "},
    {(HRESULT)0x8004020A, "The input device's report buffer is full. "},
    {(HRESULT)0x80070002, "The requested object or file could not be found. "},
    {(HRESULT)0x80070005, "Access is denied: another application or a read-only setting holds it. "},
    {(HRESULT)0x80070006, "The handle passed to the call is not valid. "},
    {(HRESULT)0x8007000C, "The input device has not been acquired. "},
    {(HRESULT)0x8007000E, "There is not enough memory to perform the operation. "},
    {(HRESULT)0x80070015, "The object has not been initialised. "},
    {(HRESULT)0x8007001E, "Access to the input device was lost; it must be acquired again. "},
    {(HRESULT)0x80070057, "One or more of the parameters passed to the method are incorrect. "},
    {(HRESULT)0x80070077, "The driver of the device is of a version this runtime does not support. "},
    {(HRESULT)0x800700AA, "The operation cannot be carried out while the input device is acquired. "},
    {(HRESULT)0x8007047E, "The program was written for a newer version of the input runtime. "},
    {(HRESULT)0x80070481, "The program was written for a pre-release version of the input runtime. "},
    {(HRESULT)0x800704DF, "The object has already been initialised. "},
    {(HRESULT)0x88760005, "The DirectDraw object has already been initialised. "},
    {(HRESULT)0x8876000A, "The surface cannot be attached to the surface requested. "},
    {(HRESULT)0x88760014, "The surface cannot be detached from the surface requested. "},
    {(HRESULT)0x88760028, "No support is currently available. "},
    {(HRESULT)0x88760037, "An exception was raised while the request was carried out. "},
    {(HRESULT)0x8876005A, "The height of a given rectangle is not a multiple of the alignment the hardware needs. "},
    {(HRESULT)0x8876005F, "The pixel format of the primary surface does not match the one requested. "},
    {(HRESULT)0x88760064, "One or more of the capability flags passed to the call are not valid. "},
    {(HRESULT)0x8876006E, "The clip list given cannot be used. "},
    {(HRESULT)0x88760078, "The display mode requested is not supported. "},
    {(HRESULT)0x88760082, "A pointer passed to DirectDraw does not name a valid DirectDraw object. "},
    {(HRESULT)0x88760091, "The pixel format described is not valid. "},
    {(HRESULT)0x88760096, "A rectangle passed to the call is not valid. "},
    {(HRESULT)0x887600A0, "The operation cannot be carried out while one or more surfaces are locked. "},
    {(HRESULT)0x887600AA, "No 3-D hardware or emulation is present. "},
    {(HRESULT)0x887600B4, "No alpha acceleration hardware is present or available. "},
    {(HRESULT)0x887600B5, "The display hardware has no support for stereo views. "},
    {(HRESULT)0x887600B6, "The hardware has no stereo surface left to hand out. "},
    {(HRESULT)0x887600CD, "No clip list is available. "},
    {(HRESULT)0x887600D2, "The operation cannot be carried out because no colour-conversion hardware is present. "},
    {(HRESULT)0x887600D4, "The cooperative level has not been set before the call. "},
    {(HRESULT)0x887600D7, "The surface has no colour key of the kind asked for. "},
    {(HRESULT)0x887600DC, "The operation cannot be carried out because no colour-key hardware is present. "},
    {(HRESULT)0x887600DE, "The display adapter is not supported by DirectDraw. "},
    {(HRESULT)0x887600E1, "The operation requires the application to have exclusive mode, but the application does not have exclusive mode. "},
    {(HRESULT)0x887600E6, "Flipping visible surfaces is not supported by the hardware. "},
    {(HRESULT)0x887600F0, "No graphics device interface is present. "},
    {(HRESULT)0x887600FA, "The operation cannot be carried out because no mirroring hardware is present. "},
    {(HRESULT)0x887600FF, "The requested item was not found. "},
    {(HRESULT)0x88760104, "The operation cannot be carried out because no overlay hardware is present. "},
    {(HRESULT)0x8876010E, "The source and destination rectangles overlap on one surface. "},
    {(HRESULT)0x88760118, "The operation cannot be carried out because no raster-operation hardware is present. "},
    {(HRESULT)0x88760122, "The operation cannot be carried out because no rotation hardware is present. "},
    {(HRESULT)0x88760136, "The operation cannot be carried out because no stretching hardware is present. "},
    {(HRESULT)0x8876013C, "The operation needs a surface of 4-bit colour. "},
    {(HRESULT)0x8876013D, "The operation needs a surface of 4-bit colour indexed into a palette. "},
    {(HRESULT)0x88760140, "The operation needs a surface of 8-bit colour. "},
    {(HRESULT)0x8876014A, "The operation cannot be carried out because no texture-mapping hardware is present. "},
    {(HRESULT)0x8876014F, "The hardware cannot wait for the vertical blank. "},
    {(HRESULT)0x88760154, "The operation cannot be carried out because no z-buffer hardware is present. "},
    {(HRESULT)0x8876015E, "The hardware cannot order overlays by depth. "},
    {(HRESULT)0x88760168, "The hardware that the call needs is already taken by another surface. "},
    {(HRESULT)0x8876017C, "DirectDraw does not have enough display memory to perform the operation. "},
    {(HRESULT)0x8876017E, "The hardware cannot clip an overlay. "},
    {(HRESULT)0x88760180, "Only one colour key can be active on an overlay at a time. "},
    {(HRESULT)0x88760183, "The palette is busy: another thread is using it. "},
    {(HRESULT)0x88760190, "No source colour key has been set for this operation. "},
    {(HRESULT)0x8876019A, "The surface is already attached to the surface it was to be attached to. "},
    {(HRESULT)0x887601A4, "The surface already depends on another surface. "},
    {(HRESULT)0x887601AE, "The surface is busy: another thread is using it. "},
    {(HRESULT)0x887601B3, "The surface cannot be locked, or the kind of lock asked for is not possible. "},
    {(HRESULT)0x887601B8, "Access to the surface is refused because it is covered by another window. "},
    {(HRESULT)0x887601C2, "Access to the surface is refused because the surface memory is gone. Call the DirectDrawSurface7.Restore method on this surface to restore the memory associated with it. "},
    {(HRESULT)0x887601CC, "The surface asked for is not attached. "},
    {(HRESULT)0x887601D6, "The height asked for is too large for the hardware. "},
    {(HRESULT)0x887601E0, "The size asked for is too large for the hardware. "},
    {(HRESULT)0x887601EA, "The width asked for is too large for the hardware. "},
    {(HRESULT)0x887601FE, "The pixel format asked for is not supported. "},
    {(HRESULT)0x88760208, "The colour mask given is not supported. "},
    {(HRESULT)0x88760209, "The stream given is not valid. "},
    {(HRESULT)0x88760219, "A vertical blank is in progress. "},
    {(HRESULT)0x8876021C, "The previous blit operation that is transferring information to or from this surface is incomplete. "},
    {(HRESULT)0x88760230, "A rectangle or address given is not aligned as the hardware needs. "},
    {(HRESULT)0x88760231, "The device identifier given to DirectDraw is not valid. "},
    {(HRESULT)0x88760232, "A DirectDraw object for this display adapter already exists in this process. "},
    {(HRESULT)0x88760233, "The operation needs display hardware that is not present. "},
    {(HRESULT)0x88760234, "A primary surface already exists for this process. "},
    {(HRESULT)0x88760235, "Software emulation of the operation is not available. "},
    {(HRESULT)0x88760236, "The region handed over is smaller than the one the call needs. "},
    {(HRESULT)0x88760237, "A clipper that is already following a window cannot be given a clip list. "},
    {(HRESULT)0x88760238, "No clipper object is attached to the surface. "},
    {(HRESULT)0x88760239, "Clipping or the cooperative level needs a window, and none is set. "},
    {(HRESULT)0x8876023A, "The window has been subclassed by DirectDraw, which stops it from being changed. "},
    {(HRESULT)0x8876023B, "The cooperative level's window has already been set and cannot be changed. "},
    {(HRESULT)0x8876023C, "No palette object is attached to this surface. "},
    {(HRESULT)0x8876023D, "The hardware has no palette support for this bit depth. "},
    {(HRESULT)0x8876023E, "A fast blit cannot be clipped: a clipper is attached to the destination. "},
    {(HRESULT)0x8876023F, "No blitter hardware is present. "},
    {(HRESULT)0x88760240, "No raster-operation hardware is present for this blit. "},
    {(HRESULT)0x88760241, "The overlay is not visible. "},
    {(HRESULT)0x88760243, "The overlay's position is not valid. "},
    {(HRESULT)0x88760244, "The surface is not an overlay. "},
    {(HRESULT)0x88760245, "An attempt was made to set the cooperative level when it was already set to exclusive. "},
    {(HRESULT)0x88760246, "The surface cannot be flipped. "},
    {(HRESULT)0x88760247, "The surface cannot be duplicated: primary surfaces and implicitly created ones cannot. "},
    {(HRESULT)0x88760248, "The surface is not locked, so it cannot be unlocked. "},
    {(HRESULT)0x88760249, "No device context could be created for the surface. "},
    {(HRESULT)0x8876024A, "No device context exists for this surface. "},
    {(HRESULT)0x8876024B, "This surface cannot be restored because it was created in a different mode. "},
    {(HRESULT)0x8876024C, "The surface was created implicitly with another one and cannot be restored alone. "},
    {(HRESULT)0x8876024D, "The surface is not indexed into a palette. "},
    {(HRESULT)0x8876024E, "The display mode is not supported by the hardware. "},
    {(HRESULT)0x8876024F, "No mipmap hardware is present. "},
    {(HRESULT)0x88760250, "The surface is of the wrong type for this operation. "},
    {(HRESULT)0x88760258, "The hardware cannot optimise surfaces for faster drawing. "},
    {(HRESULT)0x88760259, "The optimised surface has not been loaded yet. "},
    {(HRESULT)0x8876025A, "The cooperative level needs a focus window, and none was given. "},
    {(HRESULT)0x8876026C, "A device context has already been handed out for this surface. "},
    {(HRESULT)0x88760276, "No video memory outside the display adapter is available. "},
    {(HRESULT)0x88760280, "The surface's memory cannot be locked in place. "},
    {(HRESULT)0x88760294, "The surface's memory cannot be released from its lock in place. "},
    {(HRESULT)0x887602A8, "The surface's memory is not locked in place. "},
    {(HRESULT)0x887602B2, "There is more data than the buffer given can hold. "},
    {(HRESULT)0x887602B3, "The data given has expired. "},
    {(HRESULT)0x887602B7, "The video port is not active. "},
    {(HRESULT)0x887602BB, "The surface does not belong to the device it was used with. "},
    {(HRESULT)0x887602BC, "The version of the 3-D interface asked for is not supported. "},
    {(HRESULT)0x887602BD, "The minor version of the 3-D interface asked for is not supported. "},
    {(HRESULT)0x887602C1, "The 3-D device requested is not valid. "},
    {(HRESULT)0x887602C2, "The 3-D device could not be initialised. "},
    {(HRESULT)0x887602C3, "The 3-D device is already part of another object. "},
    {(HRESULT)0x887602D0, "The 3-D device does not support textures. "},
    {(HRESULT)0x887602D1, "The texture could not be created. "},
    {(HRESULT)0x887602D2, "The texture could not be destroyed. "},
    {(HRESULT)0x887602D3, "The texture could not be locked. "},
    {(HRESULT)0x887602D4, "The texture could not be unlocked. "},
    {(HRESULT)0x887602D5, "The texture could not be loaded. "},
    {(HRESULT)0x887602D6, "The two textures could not be swapped. "},
    {(HRESULT)0x887602D7, "The texture is locked. "},
    {(HRESULT)0x887602D8, "The texture is not locked. "},
    {(HRESULT)0x887602D9, "The surface of the texture could not be obtained. "},
    {(HRESULT)0x887602DA, "The matrix could not be created. "},
    {(HRESULT)0x887602DB, "The matrix could not be destroyed. "},
    {(HRESULT)0x887602DC, "The data of the matrix could not be set. "},
    {(HRESULT)0x887602DD, "The data of the matrix could not be read. "},
    {(HRESULT)0x887602DE, "The data of the viewport could not be set. "},
    {(HRESULT)0x887602DF, "The current viewport is not valid. "},
    {(HRESULT)0x887602E0, "The primitive type asked for is not valid. "},
    {(HRESULT)0x887602E1, "The vertex type asked for is not valid. "},
    {(HRESULT)0x887602E2, "The texture's size is not one the device accepts. "},
    {(HRESULT)0x887602E3, "The ramp texture is not valid. "},
    {(HRESULT)0x887602E4, "The material could not be created. "},
    {(HRESULT)0x887602E5, "The material could not be destroyed. "},
    {(HRESULT)0x887602E6, "The data of the material could not be set. "},
    {(HRESULT)0x887602E7, "The data of the material could not be read. "},
    {(HRESULT)0x887602E8, "The palette attached to the texture is not valid. "},
    {(HRESULT)0x887602E9, "The z-buffer must be in system memory for a software device. "},
    {(HRESULT)0x887602EA, "The z-buffer must be in video memory for a hardware device. "},
    {(HRESULT)0x887602EB, "The device could not be created because the render target surface is not located in video-memory. (Hardware-accelerated devices require video-memory render target surfaces.) "},
    {(HRESULT)0x887602EE, "The light could not be set. "},
    {(HRESULT)0x887602EF, "The light already belongs to a viewport. "},
    {(HRESULT)0x887602F0, "The light does not belong to this viewport. "},
    {(HRESULT)0x887602F8, "A scene was begun inside a scene. "},
    {(HRESULT)0x887602F9, "The operation needs a scene, and none has been begun. "},
    {(HRESULT)0x887602FA, "The scene could not be begun. "},
    {(HRESULT)0x887602FB, "Scene rendering could not be completed. "},
    {(HRESULT)0x88760302, "The call is not allowed between the start and the end of a primitive. "},
    {(HRESULT)0x88760303, "The call needs a primitive to have been started first. "},
    {(HRESULT)0x88760304, "No viewports are attached to the device. "},
    {(HRESULT)0x88760305, "The viewport's data has not been set. "},
    {(HRESULT)0x88760306, "The viewport is not attached to a device. "},
    {(HRESULT)0x88760307, "No current viewport has been set on the device. "},
    {(HRESULT)0x88760800, "The vertex format given is not valid. "},
    {(HRESULT)0x88760802, "The texture already has a colour key, which the device cannot use with it. "},
    {(HRESULT)0x8876080C, "The vertex buffer has been optimised and can no longer be locked. "},
    {(HRESULT)0x8876080D, "The vertex buffer could not be created. "},
    {(HRESULT)0x8876080E, "The vertex buffer is locked. "},
    {(HRESULT)0x8876080F, "The vertex buffer could not be unlocked. "},
    {(HRESULT)0x88760816, "The render target has no z-buffer attached. "},
    {(HRESULT)0x88760817, "The render target has no stencil buffer attached. "},
    {(HRESULT)0x88760818, "The pixel format of the texture cannot be used with the current states. "},
    {(HRESULT)0x88760819, "The device does not support this colour operation. "},
    {(HRESULT)0x8876081A, "The device does not support this colour argument. "},
    {(HRESULT)0x8876081B, "The device does not support this alpha operation. "},
    {(HRESULT)0x8876081C, "The device does not support this alpha argument. "},
    {(HRESULT)0x8876081D, "The device cannot do that many texture operations in one pass. "},
    {(HRESULT)0x8876081E, "The texture filters set on the stages cannot be used together. "},
    {(HRESULT)0x8876081F, "The device does not support this texture factor value. "},
    {(HRESULT)0x88760821, "The render states set cannot be used together. "},
    {(HRESULT)0x88760822, "The device does not support this texture filter. "},
    {(HRESULT)0x88760823, "The call holds more primitives than the device can draw at once. "},
    {(HRESULT)0x88760824, "The matrix given is not valid. "},
    {(HRESULT)0x88760826, "The textures set on the stages use palettes that cannot be used together. "},
    {(HRESULT)0x88760834, "The state block given is not valid. "},
    {(HRESULT)0x88760835, "The call is not allowed while a state block is being recorded. "},
    {(HRESULT)0x88760836, "The call needs a state block to be recorded, and none is. "},
    {(HRESULT)0x8878000A, "The sound device is already allocated to another client. "},
    {(HRESULT)0x8878001E, "The buffer does not have the control asked for (volume, pan or frequency). "},
    {(HRESULT)0x88780032, "This call is not valid in the sound object's current state. "},
    {(HRESULT)0x88780046, "The call needs a higher cooperative level than the one set. "},
    {(HRESULT)0x88780064, "The wave format asked for is not supported. "},
    {(HRESULT)0x88780078, "No sound driver is available for use. "},
    {(HRESULT)0x88780082, "The sound object has already been initialised. "},
    {(HRESULT)0x88780096, "The sound buffer's memory was lost and must be restored. "},
    {(HRESULT)0x887800A0, "Another application has a higher priority level for the sound device. "},
    {(HRESULT)0x887800AA, "The sound object has not been initialised. "},
};

// One known bit of a flag word with its SDK name and a short description. The tables below are
// made of these rows, and their row order is the order of the lines in a dump, whatever the values
// of the bits are.
struct TFlag {
  // Tested with a plain AND, so a row should hold a single bit: a value with several bits would
  // match as soon as one of them is set.
  DWORD bit;
  const char* name;
  const char* text;
};

// Null until SetLowVideoMemoryHook is called, and DxLogError skips the call while it is null. It
// is a plain pointer with no lock around it.
void (*gLowVideoMemoryHook)() = nullptr;

// str::Printf replaces; the dumps are built by appending pieces.
void AppendF(str& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a temporary string and adds that to the end, so what out already holds stays. The
// attribute on the declaration above makes the compiler check the arguments against the format,
// where 2 is the position of the format and 3 that of the first value. It needs its own
// declaration because GCC does not take it after the parameter list of a definition. A str object
// cannot be passed for %s; it takes a C string.
void AppendF(str& out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  out += str::FormatV(format, ap);
  va_end(ap);
}

// One line per set flag: indent, name, separator, description.
void AppendFlags(str& out, DWORD word, const TFlag* flags, int count, const char* indent, const char* sep) {
  // Walks the table and not the bits of the word, so a set bit without a row leaves no trace in
  // the text, and a word of zero adds nothing at all. With three spaces as indent and a colon and
  // space as separator, the clockwise bit of kMiscCaps gives "   D3DPMISCCAPS_CULLCW: Culls
  // clockwise triangles." and a newline.
  for (int i = 0; i < count; ++i)
    if (word & flags[i].bit) AppendF(out, "%s%s%s%s\n", indent, flags[i].name, sep, flags[i].text);
}
// Works out the row count from the array's size, so table must be the array itself. A pointer to
// the rows, such as a function parameter, would compile but give a wrong count.
#define APPEND(out, word, table, indent, sep) AppendFlags(out, word, table, (int)(sizeof table / sizeof table[0]), indent, sep)

// Rows for dwDevCaps. DumpDeviceDesc prints them with a separator that holds a line break, so here
// each description stands on its own line below the name, unlike in the other dumps.
const TFlag kDevCaps[] = {
    {D3DDEVCAPS_CANBLTSYSTONONLOCAL, "D3DDEVCAPS_CANBLTSYSTONONLOCAL", "Blits from system memory to non-local video memory."},
    {D3DDEVCAPS_CANRENDERAFTERFLIP, "D3DDEVCAPS_CANRENDERAFTERFLIP", "Can queue rendering commands after a page flip."},
    {D3DDEVCAPS_DRAWPRIMTLVERTEX, "D3DDEVCAPS_DRAWPRIMTLVERTEX", "Exports a DrawPrimitive-aware HAL."},
    {D3DDEVCAPS_EXECUTESYSTEMMEMORY, "D3DDEVCAPS_EXECUTESYSTEMMEMORY", "Can use execute buffers from system memory."},
    {D3DDEVCAPS_EXECUTEVIDEOMEMORY, "D3DDEVCAPS_EXECUTEVIDEOMEMORY", "Can use execute buffers from video memory."},
    {D3DDEVCAPS_FLOATTLVERTEX, "D3DDEVCAPS_FLOATTLVERTEX", "Accepts floating point for post-transform vertex data."},
    {D3DDEVCAPS_HWRASTERIZATION, "D3DDEVCAPS_HWRASTERIZATION", "Has hardware acceleration for rasterization."},
    {D3DDEVCAPS_HWTRANSFORMANDLIGHT, "D3DDEVCAPS_HWTRANSFORMANDLIGHT", "Can support transformation and lighting in hardware."},
    {D3DDEVCAPS_SEPARATETEXTUREMEMORIES, "D3DDEVCAPS_SEPARATETEXTUREMEMORIES", "Textures each stage from separate memory."},
    {D3DDEVCAPS_SORTDECREASINGZ, "D3DDEVCAPS_SORTDECREASINGZ", "Needs data sorted for decreasing depth."},
    {D3DDEVCAPS_SORTEXACT, "D3DDEVCAPS_SORTEXACT", "Needs data sorted exactly."},
    {D3DDEVCAPS_SORTINCREASINGZ, "D3DDEVCAPS_SORTINCREASINGZ", "Needs data sorted for increasing depth."},
    {D3DDEVCAPS_TEXTURESYSTEMMEMORY, "D3DDEVCAPS_TEXTURESYSTEMMEMORY", "Can retrieve textures from system memory."},
    {D3DDEVCAPS_TEXTUREVIDEOMEMORY, "D3DDEVCAPS_TEXTUREVIDEOMEMORY", "Can retrieve textures from device memory."},
    {D3DDEVCAPS_TLVERTEXSYSTEMMEMORY, "D3DDEVCAPS_TLVERTEXSYSTEMMEMORY", "Can use buffers from system memory for transformed and lit vertices."},
    {D3DDEVCAPS_TLVERTEXVIDEOMEMORY, "D3DDEVCAPS_TLVERTEXVIDEOMEMORY", "Can use buffers from video memory for transformed and lit vertices."},
    {D3DDEVCAPS_TEXTURENONLOCALVIDMEM, "D3DDEVCAPS_TEXTURENONLOCALVIDMEM", "Can retrieve textures from non-local video memory."},
};
// Rows for dwMiscCaps of a primitive type. They serve triangles and lines alike, because
// DumpPrimCaps runs once for each of the two.
const TFlag kMiscCaps[] = {
    {D3DPMISCCAPS_CULLCCW, "D3DPMISCCAPS_CULLCCW", "Culls counterclockwise triangles."},
    {D3DPMISCCAPS_CULLCW, "D3DPMISCCAPS_CULLCW", "Culls clockwise triangles."},
    {D3DPMISCCAPS_CULLNONE, "D3DPMISCCAPS_CULLNONE", "Can draw without culling."},
    {D3DPMISCCAPS_MASKZ, "D3DPMISCCAPS_MASKZ", "Can enable and disable depth writes."},
};
// A selection of the raster bits: dithering, vertex fog and the depth test. Other bits a driver
// reports in this word, such as those for table fog, do not appear in the dump until they get a
// row here.
const TFlag kRasterCaps[] = {
    {D3DPRASTERCAPS_DITHER, "D3DPRASTERCAPS_DITHER", "Can dither to improve colour resolution."},
    {D3DPRASTERCAPS_FOGVERTEX, "D3DPRASTERCAPS_FOGVERTEX", "Supports vertex fog."},
    {D3DPRASTERCAPS_ZTEST, "D3DPRASTERCAPS_ZTEST", "Can perform depth tests."},
};
// Flat and Gouraud shading are reported separately for colour and for specular light, so a device
// can show one row of a pair without the other.
const TFlag kShadeCaps[] = {
    {D3DPSHADECAPS_ALPHAGOURAUDBLEND, "D3DPSHADECAPS_ALPHAGOURAUDBLEND", "Supports Gouraud-blended alpha."},
    {D3DPSHADECAPS_COLORFLATRGB, "D3DPSHADECAPS_COLORFLATRGB", "Supports flat colour shading."},
    {D3DPSHADECAPS_COLORGOURAUDRGB, "D3DPSHADECAPS_COLORGOURAUDRGB", "Supports Gouraud colour shading."},
    {D3DPSHADECAPS_SPECULARFLATRGB, "D3DPSHADECAPS_SPECULARFLATRGB", "Supports flat specular highlights."},
    {D3DPSHADECAPS_SPECULARGOURAUDRGB, "D3DPSHADECAPS_SPECULARGOURAUDRGB", "Supports Gouraud specular highlights."},
};
// The size rules must be read together. POW2 alone means that sides have to be powers of two; POW2
// together with NONPOW2CONDITIONAL means that other sizes work too, but under restrictions such as
// clamped addressing and no mipmaps. SQUAREONLY is a separate limit on top of these.
const TFlag kTextureCaps[] = {
    {D3DPTEXTURECAPS_ALPHA, "D3DPTEXTURECAPS_ALPHA", "Supports alpha in texture pixels."},
    {D3DPTEXTURECAPS_NONPOW2CONDITIONAL, "D3DPTEXTURECAPS_NONPOW2CONDITIONAL", "Supports other sizes than powers of two under conditions."},
    {D3DPTEXTURECAPS_PERSPECTIVE, "D3DPTEXTURECAPS_PERSPECTIVE", "Corrects textures for perspective."},
    {D3DPTEXTURECAPS_POW2, "D3DPTEXTURECAPS_POW2", "Needs texture sides that are powers of two."},
    {D3DPTEXTURECAPS_SQUAREONLY, "D3DPTEXTURECAPS_SQUAREONLY", "Needs square textures."},
};
// Rows for the first capability word of the DirectDraw driver. DDCAPS_COLORKEY only says that
// colour keys are supported in some form; the kinds are in the colour-key words that
// DumpDriverCaps prints after it.
const TFlag kDdCaps[] = {
    {DDCAPS_3D, "DDCAPS_3D", "Has 3-D acceleration."},
    {DDCAPS_BLT, "DDCAPS_BLT", "Can blit."},
    {DDCAPS_BLTCOLORFILL, "DDCAPS_BLTCOLORFILL", "Can fill colours with the blitter."},
    {DDCAPS_BLTSTRETCH, "DDCAPS_BLTSTRETCH", "Can stretch with the blitter."},
    {DDCAPS_COLORKEY, "DDCAPS_COLORKEY", "Supports colour keys."},
};
// Rows for the second capability word. Its bits overlap in value with those of the first word, so
// this table must be used with dwCaps2 and never with dwCaps.
const TFlag kDdCaps2[] = {
    {DDCAPS2_CANRENDERWINDOWED, "DDCAPS2_CANRENDERWINDOWED", "Can render in a window."},
    {DDCAPS2_WIDESURFACES, "DDCAPS2_WIDESURFACES", "Can make surfaces wider than the primary."},
};
// Shared by the five colour-key words in DumpDriverCaps, which use the same bits for different
// directions of blit.
const TFlag kCKeyCaps[] = {
    {DDCKEYCAPS_DESTBLT, "DDCKEYCAPS_DESTBLT", "Supports a destination colour key for blits."},
    {DDCKEYCAPS_SRCBLT, "DDCKEYCAPS_SRCBLT", "Supports a source colour key for blits."},
};
// Stretching is reported per axis, so a driver can show one of these rows without the other.
// Shrinking has bits of its own in the same word, which have no row here.
const TFlag kFxCaps[] = {
    {DDFXCAPS_BLTSTRETCHX, "DDFXCAPS_BLTSTRETCHX", "Can stretch horizontally in blits."},
    {DDFXCAPS_BLTSTRETCHY, "DDFXCAPS_BLTSTRETCHY", "Can stretch vertically in blits."},
};
// Rows for ddsCaps.dwCaps. One surface commonly matches several: a back buffer in video memory,
// for example, gives at least the lines for DDSCAPS_BACKBUFFER and DDSCAPS_VIDEOMEMORY.
const TFlag kSurfCaps[] = {
    {DDSCAPS_3DDEVICE, "DDSCAPS_3DDEVICE", "Can be a 3-D render target."},
    {DDSCAPS_ALPHA, "DDSCAPS_ALPHA", "Is an alpha-only surface."},
    {DDSCAPS_BACKBUFFER, "DDSCAPS_BACKBUFFER", "Is the back buffer of a flipping chain."},
    {DDSCAPS_COMPLEX, "DDSCAPS_COMPLEX", "Is a complex surface."},
    {DDSCAPS_FLIP, "DDSCAPS_FLIP", "Is part of a flipping chain."},
    {DDSCAPS_FRONTBUFFER, "DDSCAPS_FRONTBUFFER", "Is the front buffer of a flipping chain."},
    {DDSCAPS_LOCALVIDMEM, "DDSCAPS_LOCALVIDMEM", "Is in local video memory."},
    {DDSCAPS_MIPMAP, "DDSCAPS_MIPMAP", "Is a mip-map level."},
    {DDSCAPS_OFFSCREENPLAIN, "DDSCAPS_OFFSCREENPLAIN", "Is a plain off-screen surface."},
    {DDSCAPS_PALETTE, "DDSCAPS_PALETTE", "Has a palette."},
    {DDSCAPS_PRIMARYSURFACE, "DDSCAPS_PRIMARYSURFACE", "Is the primary surface."},
    {DDSCAPS_SYSTEMMEMORY, "DDSCAPS_SYSTEMMEMORY", "Is in system memory."},
    {DDSCAPS_TEXTURE, "DDSCAPS_TEXTURE", "Can be a texture."},
    {DDSCAPS_VIDEOMEMORY, "DDSCAPS_VIDEOMEMORY", "Is in video memory."},
    {DDSCAPS_ZBUFFER, "DDSCAPS_ZBUFFER", "Is a depth buffer."},
};
// Rows for ddsCaps.dwCaps2, a separate word whose bit values mean something else than the same
// values in dwCaps.
const TFlag kSurfCaps2[] = {
    {DDSCAPS2_ENABLEALPHACHANNEL, "DDSCAPS2_ENABLEALPHACHANNEL", "Has an alpha channel the device may write."},
    {DDSCAPS2_TEXTUREMANAGE, "DDSCAPS2_TEXTUREMANAGE", "Is managed by the texture manager."},
};
// The pixel-format flags that DumpPixelFormat handles in its loop. DDPF_RGB, DDPF_ALPHA and
// DDPF_ALPHAPIXELS are left out because that function prints them itself before the loop; a row
// for one of them here would make it appear twice.
const TFlag kPfOther[] = {
    {DDPF_ALPHAPREMULT, "DDPF_ALPHAPREMULT", "Premultiplied alpha."},
    {DDPF_BUMPLUMINANCE, "DDPF_BUMPLUMINANCE", "Bump-map luminance."},
    {DDPF_BUMPDUDV, "DDPF_BUMPDUDV", "Bump-map du/dv."},
    {DDPF_COMPRESSED, "DDPF_COMPRESSED", "Compressed."},
    {DDPF_FOURCC, "DDPF_FOURCC", "Character code format."},
    {DDPF_LUMINANCE, "DDPF_LUMINANCE", "Luminance."},
    {DDPF_PALETTEINDEXED1, "DDPF_PALETTEINDEXED1", "1-bit palette indices."},
    {DDPF_PALETTEINDEXED2, "DDPF_PALETTEINDEXED2", "2-bit palette indices."},
    {DDPF_PALETTEINDEXED4, "DDPF_PALETTEINDEXED4", "4-bit palette indices."},
    {DDPF_PALETTEINDEXED8, "DDPF_PALETTEINDEXED8", "8-bit palette indices."},
    {DDPF_PALETTEINDEXEDTO8, "DDPF_PALETTEINDEXEDTO8", "Indices into an 8-bit palette."},
    {DDPF_RGBTOYUV, "DDPF_RGBTOYUV", "RGB to YUV."},
    {DDPF_STENCILBUFFER, "DDPF_STENCILBUFFER", "Has a stencil buffer."},
    {DDPF_YUV, "DDPF_YUV", "YUV."},
    {DDPF_ZBUFFER, "DDPF_ZBUFFER", "Depth buffer."},
    {DDPF_ZPIXELS, "DDPF_ZPIXELS", "Depth in the pixels."},
};
}  // namespace

// Finds the text by binary search over kErrors. The result points to a string literal, so it stays
// valid for the whole run and must not be freed; it is never null, because a code without a row
// gets the fixed text at the end.
const char* DxErrorText(HRESULT hr) {
  // The search range is half open: lo is the first candidate and hi is one past the last. It is
  // empty when the two meet, which means that the code has no row.
  size_t lo = 0, hi = sizeof kErrors / sizeof kErrors[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    // The comparison has to be unsigned to match the order of the table. As a signed number
    // 0x8000000A is negative and would count as less than 0, although its row comes after those of
    // the small success codes.
    uint32_t c = (uint32_t)kErrors[mid].code;
    if (c == (uint32_t)hr) return kErrors[mid].text;
    // The row at mid has been ruled out, so lo moves past it, while hi may stop on it because hi
    // itself is outside the range. Each round makes the range smaller, so the loop ends.
    if (c < (uint32_t)hr) lo = mid + 1; else hi = mid;
  }
  return "Unknown Error Code";
}

// Replaces the hook set before; there is no list. Null switches the notice off. The hook gets no
// arguments, so it has to find the object it acts on by itself.
void SetLowVideoMemoryHook(void (*hook)()) { gLowVideoMemoryHook = hook; }

// Logs a result code with the place it came from. It does not ask whether the code is a failure:
// passing 0 would log the text for success under "DX Error".
void DxLogError(HRESULT hr, const char* source, int line) {
  // The hook runs at once, on the caller's thread and before the message is written, so anything
  // it logs comes first. It should not report this same code through here, since that would call
  // the hook again from inside itself.
  if (hr == DDERR_OUTOFVIDEOMEMORY && gLowVideoMemoryHook) gLowVideoMemoryHook();
  LogMessage("DX Error: %s, File %s, Line %d", DxErrorText(hr), source, line);
}

// Returns true for a call that gave 0 and otherwise logs the code with its place and returns
// false, so a caller can test and report in one step.
bool DxCheck(HRESULT hr, const char* source, int line) {
  // The test is for 0 exactly, not for the sign as in the SUCCEEDED macro. A positive success code
  // such as 1, "nothing to do or the answer is no", is therefore logged and returns false as well.
  // Calls where such an answer is normal need a test of their own.
  if (hr == 0) return true;
  DxLogError(hr, source, line);
  return false;
}

// Lists four of the words in the structure, each under a heading. A heading is written even when
// no known bit is set, so an empty section means that no row matched and not that the word was
// skipped. The words for comparison, blending, filtering and addressing are not part of the dump.
str DumpPrimCaps(const D3DPRIMCAPS& c) {
  str out;
  out += "  dwMiscCaps \n";
  APPEND(out, c.dwMiscCaps, kMiscCaps, "   ", ": ");
  out += "  dwRasterCaps \n";
  APPEND(out, c.dwRasterCaps, kRasterCaps, "   ", ": ");
  out += "  dwShadeCaps\n";
  APPEND(out, c.dwShadeCaps, kShadeCaps, "   ", ": ");
  out += "  dwTextureCaps\n";
  APPEND(out, c.dwTextureCaps, kTextureCaps, "   ", ": ");
  return out;
}

// Describes a Direct3D device: first its flags, then its limits, then the capabilities for
// triangles and for lines. Limits are written as the name and the value, with an indented
// explanation on the line below.
str DumpDeviceDesc(const D3DDEVICEDESC7& d) {
  str out("Surface Caps: \n");
  APPEND(out, d.dwDevCaps, kDevCaps, "", ":\n  ");
  // The two depth fields are sets of DDBD bits and not numbers of bits, which is why they are
  // printed in hexadecimal. DDBD_16 is 400 and DDBD_32 is 100, so a device that renders at both
  // depths shows 500.
  AppendF(out, "dwDeviceRenderBitDepth: %x\n  The depths the device renders at.\n", d.dwDeviceRenderBitDepth);
  AppendF(out, "dwDeviceZBufferBitDepth: %x\n  The depth-buffer depths the device takes.\n", d.dwDeviceZBufferBitDepth);
  // The fields from here to the anisotropy are unsigned, and the cast fits them to %d. A driver
  // value above 0x7FFFFFFF would therefore show as a negative number.
  AppendF(out, "dwMinTextureWidth: %d\n  The smallest texture width.\n", (int)d.dwMinTextureWidth);
  AppendF(out, "dwMaxTextureWidth: %d\n  The largest texture width.\n", (int)d.dwMaxTextureWidth);
  AppendF(out, "dwMinTextureHeight: %d\n  The smallest texture height.\n", (int)d.dwMinTextureHeight);
  AppendF(out, "dwMaxTextureHeight: %d\n  The largest texture height.\n", (int)d.dwMaxTextureHeight);
  AppendF(out, "dwMaxTextureRepeat: %d\n  The most a texture may repeat.\n", (int)d.dwMaxTextureRepeat);
  AppendF(out, "dwMaxTextureAspectRatio: %d\n  The largest ratio of texture sides.\n", (int)d.dwMaxTextureAspectRatio);
  AppendF(out, "dwMaxAnisotropy: %d\n  The largest anisotropy of the filter.\n", (int)d.dwMaxAnisotropy);
  // Values of type float reach a variadic function as double in any case; the cast only spells
  // that out to match %f.
  AppendF(out, "dvGuardBandLeft: %f\n  Left edge of the guard band.\n", (double)d.dvGuardBandLeft);
  AppendF(out, "dvGuardBandTop: %f\n  Top edge of the guard band.\n", (double)d.dvGuardBandTop);
  AppendF(out, "dvGuardBandRight: %f\n  Right edge of the guard band.\n", (double)d.dvGuardBandRight);
  AppendF(out, "dvGuardBandBottom: %f\n  Bottom edge of the guard band.\n", (double)d.dvGuardBandBottom);
  AppendF(out, "dvExtentsAdjust: %f\n  Pixels added to the extents of drawn lines.\n", (double)d.dvExtentsAdjust);
  // The headings start with a line break to set the sections apart. The same function prints both,
  // so a row added to one of its tables shows up for triangles and lines alike.
  out += "\nTriCaps: \n";
  out += DumpPrimCaps(d.dpcTriCaps);
  out += "\nLineCaps: \n";
  out += DumpPrimCaps(d.dpcLineCaps);
  return out;
}

// Returns lines without a heading, and an empty string when neither bit is set. The caller
// supplies the heading and marks the end of the block.
str DumpColorKeyCaps(DWORD caps) {
  str out;
  APPEND(out, caps, kCKeyCaps, "   ", ": ");
  return out;
}

// Describes a DirectDraw driver or its emulation layer, depending on which DDCAPS the caller
// filled in. It reads nothing but the structure, so the caller must have had it filled
// successfully before.
str DumpDriverCaps(const DDCAPS& c) {
  str out("DDCAPS:\n dwCaps:\n");
  APPEND(out, c.dwCaps, kDdCaps, "   ", ": ");
  out += " dwCaps2:\n";
  APPEND(out, c.dwCaps2, kDdCaps2, "   ", ": ");
  // The plain word covers blits within video memory. The ones after it are for system to video
  // memory (SVB), video to system (VSB), system to system (SSB) and non-local to local video
  // memory (NLVB).
  out += " dwCKeyCaps:\n";
  out += DumpColorKeyCaps(c.dwCKeyCaps);
  // The dashes close each colour-key block. A block with no known bits adds no lines of its own,
  // and the dashes then follow its heading directly, which makes the empty block visible.
  out += "--\n dwSVBCKeyCaps:\n";
  out += DumpColorKeyCaps(c.dwSVBCKeyCaps);
  out += "--\n dwVSBCKeyCaps:\n";
  out += DumpColorKeyCaps(c.dwVSBCKeyCaps);
  out += "--\n dwSSBCKeyCaps:\n";
  out += DumpColorKeyCaps(c.dwSSBCKeyCaps);
  out += "--\n dwNLVBCKeyCaps:\n";
  out += DumpColorKeyCaps(c.dwNLVBCKeyCaps);
  out += "--\n";
  out += " dwFXCaps:\n";
  APPEND(out, c.dwFXCaps, kFxCaps, "   ", ": ");
  return out;
}

// A colour key is a range of raw pixel values in the surface's own format; a single key colour has
// the same value at both ends. The text ends its own line, so callers add no line break.
str DumpColorKey(const DDCOLORKEY& k) {
  return str::Format("Color from %x to %x\n", k.dwColorSpaceLowValue, k.dwColorSpaceHighValue);
}

// Describes a pixel format in two parts: a summary line for RGB or alpha-only formats, then a line
// for each further flag. Many fields of DDPIXELFORMAT share storage, the bit counts and depths
// among them, so a field is read only once its flag shows which meaning applies. A format with no
// known flag gives an empty string.
str DumpPixelFormat(const DDPIXELFORMAT& pf) {
  str out;
  // Palettized formats also carry DDPF_RGB, but their pixels are indices, so the colour masks say
  // nothing about them. This set of bits keeps the masks out of the text.
  DWORD indexed = DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;
  // A 16-bit 5-6-5 format gives "DDPF_RGB: Bits: 16 (R:0000f800) (G:000007e0) (B:0000001f) ". An
  // 8-bit palettized one gives "DDPF_RGB: Bits: 8 ", and the loop below adds the line for the
  // palette.
  if (pf.dwFlags & DDPF_RGB) {
    AppendF(out, "DDPF_RGB: Bits: %d ", (int)pf.dwRGBBitCount);
    if (!(pf.dwFlags & indexed)) {
      AppendF(out, "(R:%08x) (G:%08x) (B:%08x) ", pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask);
      // The alpha mask holds a meaning only with DDPF_ALPHAPIXELS. Without that flag the fourth
      // byte of a 32-bit format is unused.
      if (pf.dwFlags & DDPF_ALPHAPIXELS) AppendF(out, "(A:%08x)", pf.dwRGBAlphaBitMask);
    }
    out += "\n";
  } else if (pf.dwFlags & DDPF_ALPHA) {
    // DDPF_ALPHA marks a surface that holds nothing but alpha, unlike DDPF_ALPHAPIXELS, which adds
    // alpha to colour. The depth shares its storage with the RGB bit count, hence the else.
    AppendF(out, "DDPF_ALPHA: dwAlphaBitDepth: %d\n", (int)pf.dwAlphaBitDepth);
  }
  // This loop does not use AppendFlags because four of the flags bring a value that goes on an
  // extra, deeper indented line right below their own.
  for (const TFlag& f : kPfOther) {
    if (!(pf.dwFlags & f.bit)) continue;
    AppendF(out, "\t%s: %s\n", f.name, f.text);
    // The character code is printed as a number, with its first character in the lowest byte. DXT1
    // therefore shows as 31545844, which read from the right is 44 58 54 31, the codes of D, X, T
    // and 1.
    if (f.bit == DDPF_FOURCC) AppendF(out, "\t  dwFourCC: %x\n", pf.dwFourCC);
    if (f.bit == DDPF_LUMINANCE) AppendF(out, "\t  dwLuminanceBitCount: %d\n", (int)pf.dwLuminanceBitCount);
    if (f.bit == DDPF_ZBUFFER) AppendF(out, "\t  dwZBufferBitDepth: %d\n", (int)pf.dwZBufferBitDepth);
    // The depth mask shares its storage with the alpha mask of RGB formats, so it is read under
    // its own flag only.
    if (f.bit == DDPF_ZPIXELS) AppendF(out, "\t  dwRGBZBitMask: %x\n", pf.dwRGBZBitMask);
  }
  return out;
}

// Lists the known bits of the first two capability words. The names from dwCaps are followed by a
// space, a colon and a space, those from dwCaps2 by a colon and a space, so anything that searches
// the text must allow for both.
str DumpSurfaceCaps(const DDSCAPS2& c) {
  str out;
  APPEND(out, c.dwCaps, kSurfCaps, "\t", " : ");
  APPEND(out, c.dwCaps2, kSurfCaps2, "\t", ": ");
  return out;
}

// Describes a surface by the fields that dwFlags marks as valid. DirectDraw sets these flags when
// it fills the structure, and a field without its flag may hold anything. Some fields also share
// storage, so a new line here needs a test of its flag first.
str DumpSurfaceDesc(const DDSURFACEDESC2& d) {
  str out;
  DWORD f = d.dwFlags;
  // With both sides known, the size and the format share one line, as in "DDSURFACE: (640x480)
  // Format: " followed by the pixel format. If either side is missing, each valid field gets a
  // line of its own instead.
  if ((f & DDSD_WIDTH) && (f & DDSD_HEIGHT)) {
    AppendF(out, "DDSURFACE: (%dx%d) ", (int)d.dwWidth, (int)d.dwHeight);
    if (f & DDSD_PIXELFORMAT) out += "Format: " + DumpPixelFormat(d.ddpfPixelFormat);
  } else {
    if (f & DDSD_WIDTH) AppendF(out, "The dwWidth member is valid. dwWidth: %d\n", (int)d.dwWidth);
    if (f & DDSD_HEIGHT) AppendF(out, "The dwHeight member is valid. dwHeight: %d\n", (int)d.dwHeight);
    if (f & DDSD_PIXELFORMAT) out += "The ddpfPixelFormat member is valid.\n" + DumpPixelFormat(d.ddpfPixelFormat);
  }
  // The pitch is printed only when it differs from tightly packed rows, that is when the driver
  // pads them. At 16 bits and a width of 640 the packed size is 16 / 8 * 640 = 1280: a pitch of
  // 1280 stays out and one of 1536 is shown. The division comes first and drops fractions, so a
  // 4-bit format gives 0 and its pitch is shown whatever it is.
  if ((f & DDSD_PITCH) && d.lPitch != (LONG)(d.ddpfPixelFormat.dwRGBBitCount / 8 * d.dwWidth))
    AppendF(out, "\tlPitch: %d\n", (int)d.lPitch);
  if (f & DDSD_ALPHABITDEPTH)
    AppendF(out, "\tThe dwAlphaBitDepth member is valid. dwAlphaBitDepth: %d\n", (int)d.dwAlphaBitDepth);
  if (f & DDSD_BACKBUFFERCOUNT)
    AppendF(out, "\tThe dwBackBufferCount member is valid. dwBackBufferCount: %d\n", (int)d.dwBackBufferCount);
  // These lines start with a tab, like the other details, and bring their own line breaks.
  if (f & DDSD_CAPS) out += DumpSurfaceCaps(d.ddsCaps);
  // Destination keys go through DumpColorKey and source keys below are written in place, so the
  // wording differs. A key of ff00ff reads "Color from ff00ff to ff00ff" for a destination and
  // "ff00ff ff00ff" for a source.
  if (f & DDSD_CKDESTBLT) out += "\tDest blt key: " + DumpColorKey(d.ddckCKDestBlt);
  if (f & DDSD_CKDESTOVERLAY) out += "\tDest overlay key: " + DumpColorKey(d.ddckCKDestOverlay);
  if (f & DDSD_CKSRCBLT)
    AppendF(out, "\tSrc blt key: %x %x\n", d.ddckCKSrcBlt.dwColorSpaceLowValue, d.ddckCKSrcBlt.dwColorSpaceHighValue);
  if (f & DDSD_CKSRCOVERLAY)
    AppendF(out, "\tSrc overlay key: %x %x\n", d.ddckCKSrcOverlay.dwColorSpaceLowValue,
               d.ddckCKSrcOverlay.dwColorSpaceHighValue);
  // Pitch and linear size share the same storage in the structure. The linear size is the byte
  // count of a whole compressed surface, so it is printed only if the field is not marked as a
  // pitch.
  if ((f & DDSD_LINEARSIZE) && !(f & DDSD_PITCH))
    AppendF(out, "\tThe dwLinearSize member is valid. dwLinearSize: %d\n", (int)d.dwLinearSize);
  // The pointer goes through uintptr_t, an integer of its own size, before it is fitted to %lx.
  // Where long has 32 bits and pointers have 64, the text shows the lower half of the address.
  if (f & DDSD_LPSURFACE)
    AppendF(out, "\tThe lpSurface member is valid. lpSurface: %lx\n", (unsigned long)(uintptr_t)d.lpSurface);
  if (f & DDSD_MIPMAPCOUNT)
    AppendF(out, "\tThe dwMipMapCount member is valid. dwMipMapCount: %d\n", (int)d.dwMipMapCount);
  // A refresh rate of 0 stands for the adapter's default and tells the reader nothing, so it is
  // left out. The field shares its storage with the mipmap count, which is why each of the two has
  // its own flag test.
  if ((f & DDSD_REFRESHRATE) && d.dwRefreshRate != 0)
    AppendF(out, "\tThe dwRefreshRate member is valid. dwRefreshRate: %d\n", (int)d.dwRefreshRate);
  if (f & DDSD_TEXTURESTAGE)
    AppendF(out, "\tThe dwTextureStage member is valid. dwTextureStage: %d\n", (int)d.dwTextureStage);
  // DDSURFACEDESC2 has no member for this depth any more, so there is no value to print. The depth
  // appears in the pixel format, on the line that DumpPixelFormat adds for DDPF_ZBUFFER.
  if (f & DDSD_ZBUFFERBITDEPTH) out += "\tThe dwZBufferBitDepth member is obsolete; see the pixel format.\n";
  return out;
}
