// The logo painter: the placement rule as a table, and real drawing of
// bitmap, PNG and JPEG files into a memory device context whose pixels are
// then read back (the drawn image inside the banner rectangle, nothing
// outside it). Each drawing is also saved as a bitmap beside the test program.
#include "installer/app/logo_painter.h"

#include <gtest/gtest.h>

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <string>
#include <vector>

#include "installer/app/app_test_support.h"

namespace {

using app_test::ProgramFolder;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += char(c);
    return out;
}

TEST(LogoComputePlacement, FitsTheImageToTheArea) {
    const RECT area = {10, 20, 210, 120}; // 200 x 100, ratio 2
    struct Case {
        const char* name;
        int32_t w, h;
        uint32_t fit;
        bool drawn;
        RECT expected;
    } cases[] = {
        {"small, enlarged to the width at the top", 50, 20, 1, true, {10, 20, 210, 100}},
        {"small and tall, enlarged beyond the height", 40, 40, 1, true, {10, 20, 210, 220}},
        {"small, own size, centred", 50, 20, 0, true, {85, 20, 135, 40}},
        {"odd margin rounds down", 51, 20, 0, true, {84, 20, 135, 40}},
        {"exactly the area", 200, 100, 1, true, {10, 20, 210, 120}},
        {"wider: full width from the corner", 400, 100, 1, true, {10, 20, 210, 70}},
        {"taller: full height, centred", 100, 200, 1, true, {85, 20, 135, 120}},
        // g = 300/299: drawn width trunc(g * 100) = 100, left edge
        // trunc((200 - 100.33) * 0.5) = 49 to the right of the area's.
        {"taller, fractions truncated", 300, 299, 0, true, {59, 20, 159, 120}},
        {"empty width", 0, 10, 1, false, {}},
        {"empty height", 10, 0, 1, false, {}},
        {"negative size", -5, 10, 1, false, {}},
    };
    for (const Case& c : cases) {
        RECT placed = {-1, -1, -1, -1};
        EXPECT_EQ(c.drawn, LogoComputePlacement(c.w, c.h, area, c.fit, &placed)) << c.name;
        if (!c.drawn) {
            EXPECT_EQ(-1, placed.left) << c.name;
            continue;
        }
        EXPECT_EQ(c.expected.left, placed.left) << c.name;
        EXPECT_EQ(c.expected.top, placed.top) << c.name;
        EXPECT_EQ(c.expected.right, placed.right) << c.name;
        EXPECT_EQ(c.expected.bottom, placed.bottom) << c.name;
    }
    RECT placed = {};
    EXPECT_FALSE(LogoComputePlacement(10, 10, RECT{5, 5, 5, 50}, 1, &placed)) << "empty area";
    EXPECT_FALSE(LogoComputePlacement(10, 10, RECT{5, 5, 50, 5}, 1, &placed)) << "flat area";
}

// --- fixtures: small images of one colour -------------------------------

constexpr COLORREF kBackground = RGB(255, 0, 255);

void WriteBitmapFile(const std::wstring& path, int w, int h, COLORREF colour) {
    const int stride = ((w * 3 + 3) / 4) * 4;
    std::vector<uint8_t> rows(size_t(stride) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rows[size_t(y) * stride + x * 3];
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    }
    BITMAPINFOHEADER info = {sizeof info, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = DWORD(file.bfOffBits + rows.size());
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fwrite(&file, sizeof file, 1, f);
    fwrite(&info, sizeof info, 1, f);
    fwrite(rows.data(), rows.size(), 1, f);
    fclose(f);
}

void WritePngFile(const std::wstring& path, int w, int h, COLORREF colour, uint8_t alpha) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = GetRValue(colour);
        pixels[i + 1] = GetGValue(colour);
        pixels[i + 2] = GetBValue(colour);
        pixels[i + 3] = alpha;
    }
    ASSERT_TRUE(
        png_image_write_to_file(&image, Narrow(path).c_str(), 0, pixels.data(), 0, nullptr));
}

void WriteJpegFile(const std::wstring& path, int w, int h, COLORREF colour) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    jpeg_stdio_dest(&info, f);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = GetRValue(colour);
        row[x * 3 + 1] = GetGValue(colour);
        row[x * 3 + 2] = GetBValue(colour);
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(f);
}

// A 32-bit top-down canvas filled with kBackground.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h) {
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_),
                                   nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        for (int i = 0; i < w * h; ++i)
            bits_[i] = kBackgroundPixel;
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    uint32_t At(int x, int y) const {
        GdiFlush();
        return bits_[y * w_ + x] & 0xFFFFFF;
    }
    // Pixels outside area that differ from the background.
    int ChangedOutside(const RECT& area) const {
        GdiFlush();
        int changed = 0;
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const bool inside =
                    x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                if (!inside && At(x, y) != kBackgroundPixel) ++changed;
            }
        }
        return changed;
    }
    int ChangedInside(const RECT& area) const {
        int changed = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x)
                changed += At(x, y) != kBackgroundPixel;
        }
        return changed;
    }
    void Save(const std::wstring& path) const {
        GdiFlush();
        BITMAPINFOHEADER info = {sizeof info, w_, -h_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof info;
        file.bfSize = DWORD(file.bfOffBits + size_t(w_) * h_ * 4);
        FILE* f = _wfopen(path.c_str(), L"wb");
        if (!f) return;
        fwrite(&file, sizeof file, 1, f);
        fwrite(&info, sizeof info, 1, f);
        fwrite(bits_, size_t(w_) * h_ * 4, 1, f);
        fclose(f);
    }
    static constexpr uint32_t kBackgroundPixel = 0xFF00FF; // BGRX of kBackground

private:
    int w_, h_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// Near a colour, allowing for the halftone filter and JPEG's rounding.
bool Near(uint32_t pixel, COLORREF colour) {
    const int b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
    return abs(r - GetRValue(colour)) < 24 && abs(g - GetGValue(colour)) < 24 &&
           abs(b - GetBValue(colour)) < 24;
}

TEST(LogoPainter, DrawsEachFormatInsideTheBanner) {
    const std::wstring folder = app_test::PrefixTempFolder();
    const std::wstring bmp = folder + L"logo_test.bmp";
    const std::wstring png = folder + L"logo_test.PnG";
    const std::wstring jpegAsPng = folder + L"logo_test_jpeg.png";
    const std::wstring bmpAsPng = folder + L"logo_test_bmp.png";
    WriteBitmapFile(bmp, 40, 10, RGB(200, 30, 30));
    WritePngFile(png, 80, 20, RGB(30, 160, 40), 255);
    WriteJpegFile(jpegAsPng, 40, 20, RGB(30, 40, 200));
    WriteBitmapFile(bmpAsPng, 40, 10, RGB(200, 30, 30));

    const RECT area = {20, 10, 180, 60}; // 160 x 50, ratio 3.2
    struct Case {
        const char* name;
        std::wstring path;
        uint32_t fit;
        COLORREF colour;
        RECT placed; // where the colour must be (clipped to the area)
        const wchar_t* shot;
    } cases[] = {
        // 40x10 enlarged 4 times: 160x40 at the top.
        {"bitmap", bmp, 1, RGB(200, 30, 30), {20, 10, 180, 50}, L"logo_shot_bmp.bmp"},
        // 80x20 enlarged twice: 160x40.
        {"png, any case of the extension",
         png,
         1,
         RGB(30, 160, 40),
         {20, 10, 180, 50},
         L"logo_shot_png.bmp"},
        // 40x20 enlarged 4 times: 160x80, cut at the area's bottom.
        {"jpeg named png, clipped", jpegAsPng, 1, RGB(30, 40, 200), {20, 10, 180, 60}, nullptr},
        {"bitmap named png", bmpAsPng, 1, RGB(200, 30, 30), {20, 10, 180, 50}, nullptr},
        // Own size, centred: 40x10 at x = 20 + 60.
        {"bitmap, not enlarged", bmp, 0, RGB(200, 30, 30), {80, 10, 120, 20}, nullptr},
    };
    for (const Case& c : cases) {
        Canvas canvas(200, 100);
        LogoPainter painter;
        EXPECT_TRUE(painter.Paint(canvas.Dc(), area, c.path.c_str(), c.fit)) << c.name;
        EXPECT_EQ(0, canvas.ChangedOutside(area)) << c.name;
        const int cx = (c.placed.left + c.placed.right) / 2;
        const int cy = (c.placed.top + c.placed.bottom) / 2;
        EXPECT_TRUE(Near(canvas.At(cx, cy), c.colour))
            << c.name << std::hex << " pixel " << canvas.At(cx, cy);
        EXPECT_TRUE(Near(canvas.At(c.placed.left + 1, c.placed.top + 1), c.colour)) << c.name;
        EXPECT_TRUE(Near(canvas.At(c.placed.right - 2, c.placed.bottom - 2), c.colour)) << c.name;
        if (c.shot) canvas.Save(ProgramFolder() + L"\\" + c.shot);
    }
}

TEST(LogoPainter, DrawsNothingForFilesItCannotShow) {
    const std::wstring folder = app_test::PrefixTempFolder();
    const std::wstring text = folder + L"logo_test_text.bmp";
    const std::wstring textPng = folder + L"logo_test_text.png";
    const std::wstring truncated = folder + L"logo_test_truncated.png";
    const std::wstring bmp = folder + L"logo_test_small.bmp";
    FILE* f = _wfopen(text.c_str(), L"wb");
    ASSERT_NE(nullptr, f);
    fputs("not an image", f);
    fclose(f);
    CopyFileW(text.c_str(), textPng.c_str(), FALSE);
    WritePngFile(truncated, 64, 64, RGB(1, 2, 3), 255);
    {
        // Cut the file in the middle of its image data.
        HANDLE h =
            CreateFileW(truncated.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        SetFilePointer(h, 60, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    }
    WriteBitmapFile(bmp, 8, 8, RGB(9, 9, 9));

    const RECT area = {20, 10, 180, 60};
    struct Case {
        const char* name;
        std::wstring path;
        RECT area;
    } cases[] = {
        {"missing file", folder + L"no_such_logo.png", area},
        {"text named bmp", text, area},
        {"text named png", textPng, area},
        {"truncated png", truncated, area},
        {"the package folder alone (no LogoPath)", folder, area},
        {"empty area", bmp, RECT{20, 10, 20, 60}},
    };
    for (const Case& c : cases) {
        Canvas canvas(200, 100);
        LogoPainter painter;
        EXPECT_FALSE(painter.Paint(canvas.Dc(), c.area, c.path.c_str(), 1)) << c.name;
        EXPECT_EQ(0, canvas.ChangedOutside(RECT{})) << c.name;
    }
}

TEST(LogoDecodeImage, BlendsTransparencyOntoTheBackground) {
    const std::wstring path = app_test::PrefixTempFolder() + L"logo_test_alpha.png";
    WritePngFile(path, 4, 4, RGB(0, 0, 0), 0); // fully transparent black
    FILE* f = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(nullptr, f);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    LogoImage image;
    ASSERT_EQ(0, LogoDecodeImage(bytes.data(), uint32_t(bytes.size()), RGB(10, 20, 30), &image));
    ASSERT_EQ(4, image.width);
    ASSERT_EQ(16u, image.pixels.size());
    EXPECT_EQ(0x0A141Eu, image.pixels[5]); // BGRX of RGB(10, 20, 30)
    EXPECT_NE(0, LogoDecodeImage(bytes.data(), 20, RGB(0, 0, 0), &image));
    EXPECT_NE(0, LogoDecodeImage(nullptr, 0, RGB(0, 0, 0), &image));
}

TEST(LogoPainter, ResFolderIsTheProgramFolder) {
    LogoPainter painter;
    EXPECT_EQ(ProgramFolder() + L"\\Res", painter.GetResFolder());
}

} // namespace
