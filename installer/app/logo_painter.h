// LogoPainter: draws the product's banner image into a rectangle of a device
// context, fitted with its aspect ratio kept. Bitmap files go through GDI;
// files whose name ends in "png" (any case) are decoded by content: PNG, and
// also JPEG or bitmap data under such a name. The image is drawn with
// halftone smoothing and clipped to the rectangle, so nothing lands outside
// the banner whatever the placement rule gives. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Fit flag: an image smaller than the area is enlarged to the area's width.
constexpr uint32_t LOGO_FIT_ENLARGE = 1;

// Where an image of width x height lands in area: *placed is the drawn
// rectangle (it may reach below the area when an enlarged image is taller
// than it; the painter clips). false for an empty image or an empty area
// (placed unchanged): nothing is drawn then.
bool LogoComputePlacement(int32_t width, int32_t height, const RECT& area, uint32_t fitFlags,
                          RECT* placed);

// A decoded image: top-down rows of 32-bit BGRX pixels, alpha already blended
// onto the background colour the decoder was given.
struct LogoImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes PNG or JPEG bytes (recognised by their signature). 0; RESULT_BAD_DATA
// for other or undecodable data; RESULT_INVALID_ARGUMENT for null data.
// Images above 16384 pixels on a side are refused as bad data.
int32_t LogoDecodeImage(const uint8_t* data, uint32_t size, COLORREF background, LogoImage* out);

class LogoPainter {
public:
    LogoPainter();
    virtual ~LogoPainter() = default;

    // Draws the image at path into area of dc. true when something was drawn.
    bool Paint(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags);
    bool PaintBitmap(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags);
    bool PaintPng(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags);

    // The program's folder followed by "Res".
    const wchar_t* GetResFolder() const { return resFolder_; }

private:
    void InitResFolder();
    wchar_t resFolder_[MAX_PATH] = {};
};

// An icon file (default size).
HICON LoadIconFromFile(const wchar_t* path);
