#include "installer/app/logo_painter.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "common/base/files.h"
#include "common/base/result.h"
#include "common/base/strings.h"
#include "common/base/win_handles.h"

namespace {

constexpr int32_t kMaxSide = 16384;
// At most 16 M pixels (64 MiB decoded): a larger logo is refused rather than
// exhausting the memory of a 32-bit process in the middle of a paint.
constexpr uint64_t kMaxPixels = uint64_t(16) << 20;

bool SizeAllowed(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width <= uint32_t(kMaxSide) &&
           height <= uint32_t(kMaxSide) && uint64_t(width) * height <= kMaxPixels;
}

uint32_t BlendOnto(uint32_t b, uint32_t g, uint32_t r, uint32_t a, COLORREF background) {
    const uint32_t br = GetRValue(background), bg = GetGValue(background),
                   bb = GetBValue(background);
    const uint32_t outR = (r * a + br * (255 - a) + 127) / 255;
    const uint32_t outG = (g * a + bg * (255 - a) + 127) / 255;
    const uint32_t outB = (b * a + bb * (255 - a) + 127) / 255;
    return outB | (outG << 8) | (outR << 16);
}

int32_t DecodePng(const uint8_t* data, uint32_t size, COLORREF background, LogoImage* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return RESULT_BAD_DATA;
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return RESULT_BAD_DATA;
    }
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), int32_t(image.width) * 4, nullptr)) {
        png_image_free(&image);
        return RESULT_BAD_DATA;
    }
    for (uint32_t& p : pixels) {
        p = BlendOnto(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24, background);
    }
    out->width = int32_t(image.width);
    out->height = int32_t(image.height);
    out->pixels.swap(pixels);
    return RESULT_OK;
}

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and the decoder's
// calls, since a decoding error leaves through longjmp.
int32_t DecodeJpeg(const uint8_t* data, uint32_t size, LogoImage* out) {
    jpeg_decompress_struct info;
    JpegError error;
    std::vector<uint32_t>* pixels = new std::vector<uint32_t>();
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        delete pixels;
        return RESULT_BAD_DATA;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !SizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        delete pixels;
        return RESULT_BAD_DATA;
    }
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    pixels->resize(size_t(info.output_width) * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels->data() +
                                                  size_t(info.output_scanline) * info.output_width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    out->width = int32_t(info.output_width);
    out->height = int32_t(info.output_height);
    jpeg_destroy_decompress(&info);
    for (uint32_t& p : *pixels)
        p &= 0x00FFFFFF;
    out->pixels.swap(*pixels);
    delete pixels;
    return RESULT_OK;
}

bool HasSuffixNoCase(const wchar_t* path, const wchar_t* suffix) {
    const size_t n = wcslen(path), m = wcslen(suffix);
    return n >= m && !_wcsicmp(path + n - m, suffix);
}

// Keeps a drawing inside area: the device context's state is restored when
// the guard ends.
class ClipGuard {
public:
    ClipGuard(HDC dc, const RECT& area) : dc_(dc), saved_(SaveDC(dc)) {
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    ~ClipGuard() {
        if (saved_) RestoreDC(dc_, saved_);
    }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    HDC dc_;
    int saved_;
};

} // namespace

bool LogoComputePlacement(int32_t width, int32_t height, const RECT& area, uint32_t fitFlags,
                          RECT* placed) {
    const int32_t areaWidth = area.right - area.left;
    const int32_t areaHeight = area.bottom - area.top;
    if (!placed || width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return false;
    const double ratio = double(width) / double(height);
    int32_t drawnWidth = 0, drawnHeight = 0, x = area.left;
    if (width <= areaWidth && height <= areaHeight) {
        const double scale = (fitFlags & LOGO_FIT_ENLARGE) ? double(areaWidth) / width : 1.0;
        drawnWidth = int32_t(width * scale);
        drawnHeight = int32_t(height * scale);
        x = area.left + (areaWidth - drawnWidth) / 2;
    } else if (ratio > double(areaWidth) / double(areaHeight)) {
        drawnWidth = areaWidth;
        drawnHeight = int32_t(areaWidth / ratio);
    } else {
        drawnHeight = areaHeight;
        drawnWidth = int32_t(ratio * areaHeight);
        x = area.left + int32_t((areaWidth - ratio * areaHeight) * 0.5);
    }
    placed->left = x;
    placed->top = area.top;
    placed->right = x + drawnWidth;
    placed->bottom = area.top + drawnHeight;
    return true;
}

int32_t LogoDecodeImage(const uint8_t* data, uint32_t size, COLORREF background, LogoImage* out) {
    if (!data || !out) return RESULT_INVALID_ARGUMENT;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && !std::memcmp(data, kPng, 8)) return DecodePng(data, size, background, out);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return DecodeJpeg(data, size, out);
    }
    return RESULT_BAD_DATA;
}

LogoPainter::LogoPainter() { InitResFolder(); }

void LogoPainter::InitResFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    resFolder_[0] = L'\0';
    if (n == 0 || n >= MAX_PATH) return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) slash[1] = L'\0';
    StrCopyW(resFolder_, MAX_PATH, path);
    StrAppendW(resFolder_, MAX_PATH, L"Res");
}

bool LogoPainter::Paint(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags) {
    if (!dc || !path) return false;
    if (HasSuffixNoCase(path, L"PNG")) return PaintPng(dc, area, path, fitFlags);
    return PaintBitmap(dc, area, path, fitFlags);
}

bool LogoPainter::PaintBitmap(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap) return false;
    BITMAP info = {};
    RECT placed = {};
    bool drawn = false;
    if (GetObjectW(bitmap, sizeof info, &info) &&
        LogoComputePlacement(info.bmWidth, info.bmHeight, area, fitFlags, &placed)) {
        HDC memory = CreateCompatibleDC(dc);
        if (memory) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            ClipGuard clip(dc, area);
            drawn = StretchBlt(dc, placed.left, placed.top, placed.right - placed.left,
                               placed.bottom - placed.top, memory, 0, 0, info.bmWidth,
                               info.bmHeight, SRCCOPY) != FALSE;
            SelectObject(memory, old);
            DeleteDC(memory);
        }
    }
    DeleteObject(bitmap);
    return drawn;
}

bool LogoPainter::PaintPng(HDC dc, const RECT& area, const wchar_t* path, uint32_t fitFlags) {
    void* block = nullptr;
    uint32_t size = 0;
    if (FileReadAllW(path, &block, &size) != RESULT_OK) return false;
    HeapPtr<uint8_t> bytes(static_cast<uint8_t*>(block));
    // A bitmap file under a .png name still draws, through GDI.
    if (size >= 2 && bytes.Get()[0] == 'B' && bytes.Get()[1] == 'M') {
        return PaintBitmap(dc, area, path, fitFlags);
    }
    LogoImage image;
    if (LogoDecodeImage(bytes.Get(), size, GetSysColor(COLOR_BTNFACE), &image) != RESULT_OK)
        return false;
    RECT placed = {};
    if (!LogoComputePlacement(image.width, image.height, area, fitFlags, &placed)) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ClipGuard clip(dc, area);
    return StretchDIBits(dc, placed.left, placed.top, placed.right - placed.left,
                         placed.bottom - placed.top, 0, 0, image.width, image.height,
                         image.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

HICON LoadIconFromFile(const wchar_t* path) {
    return static_cast<HICON>(
        LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}
