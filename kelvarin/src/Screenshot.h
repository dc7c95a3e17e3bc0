// Screenshots of the camera view: the pixels read back from the frame
// buffer, optionally blurred like a miniature photograph (a sharp band at
// 60 % of the height, the blur growing above and below it), written as an
// 8-bit RGB PNG into "screenshots" of the user directory under the first
// free number 0000..9999. Only the 3D view is in the picture: the camera
// takes it before the desktop's windows are drawn.
#pragma once

#include <stdint.h>

struct LodePNGImage;
struct KVRView;

enum : uint32_t { SCREENSHOT_LIMIT = 10000 };

// The blur, in place, on an 8-bit RGB image. Row y's radius is
// |0.6 H - y| / 100 pixels; edge pixels repeat beyond the image, so nothing
// outside it is read. Out of memory: 0x80000000.
void kvrTiltShift(LodePNGImage* image);

// The first "screenshots/%04u.png" that does not exist yet, into out (32
// bytes); 0xF0 "Too many screenshots" when all 10000 do.
void kvrScreenshotName(char out[32]);

// Reads the rectangle {x, y, width, height} (window pixels, origin at the
// bottom) from the current read buffer, top row first, blurs it when asked
// and writes it to path whole or not at all. Nothing for an empty
// rectangle. File errors throw 0xF0, other encoder errors 0xF00 "PNG write
// error: %s".
void kvrScreenshot(const char* path, const int32_t rect[4], bool tiltShift);

// The window-pixel rectangle of a view: its GUI position and size scaled by
// the UI scale, the frame buffer's origin at the bottom.
void kvrScreenshotRect(KVRView* view, int32_t out[4]);

// A picture asked for: the game's frame sets it when the key is pressed
// (read once a frame with the other hotkeys, and that frame is drawn even
// when drawing would be skipped); the camera's next paint takes the
// picture and clears it.
extern uint8_t kvrScreenshotPending;

// The camera's screenshot step, after the view has been drawn into the back
// buffer: makes "screenshots", picks the name and writes the blurred
// picture. Input and output failures ("Too many screenshots" among them)
// are printed and the game goes on; other failures pass on.
void kvrScreenshotTake(KVRView* camera);
