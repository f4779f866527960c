#include "ui/widgets/ImageDecoding.h"

#include "core/shared/SharedConstants.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace ImageDecodingImpl
{
constexpr unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

int readBigEndian (const juce::uint8* p, int bytes)
{
    int value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

juce::Point<int> pngSize (const juce::uint8* data, size_t size)
{
    if (size < 24 || std::memcmp (data + 12, "IHDR", 4) != 0)
        return {};
    return { readBigEndian (data + 16, 4), readBigEndian (data + 20, 4) };
}

juce::Point<int> jpegSize (const juce::uint8* data, size_t size)
{
    size_t pos = 2;
    while (pos + 4 <= size)
    {
        if (data[pos] != 0xff)
            return {};
        const auto type = data[pos + 1];
        const auto length = (size_t) readBigEndian (data + pos + 2, 2);
        if (length < 2)
            return {};
        // Start-of-frame markers, without the ones that are not frames (DHT, JPG, DAC).
        if (type >= 0xc0 && type <= 0xcf && type != 0xc4 && type != 0xc8 && type != 0xcc)
        {
            if (pos + 9 > size)
                return {};
            return { readBigEndian (data + pos + 7, 2), readBigEndian (data + pos + 5, 2) };
        }
        pos += 2 + length;
    }
    return {};
}

// PNGs go through libpng's own guarded reader: the framework's reader jumps out of a damaged
// file's error through the library's private state and crashes with the system library.
juce::Image decodePng (const void* data, size_t size)
{
    png_image image;
    std::memset (&image, 0, sizeof (image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&image, data, size) == 0)
        return {};
    if (! ImageDecoding::isAllowedSize ({ (int) juce::jmin<png_uint_32> (image.width, 1u << 30), (int) juce::jmin<png_uint_32> (image.height, 1u << 30) }))
    {
        png_image_free (&image);
        return {};
    }

    image.format = PNG_FORMAT_BGRA;
    juce::Image picture (juce::Image::ARGB, (int) image.width, (int) image.height, false);
    bool read = false;
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        read = png_image_finish_read (&image, nullptr, pixels.data, pixels.lineStride, nullptr) != 0;
        if (read)
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }
    png_image_free (&image);
    return read ? picture : juce::Image();
}

// libjpeg reports an error by calling error_exit, which must not return (the framework's
// handler returns, and the library then runs on with its state half set up): here it jumps
// back to the call. Between the jump's set-up and the jump only plain C state lives, so
// nothing is left half built. Data that ends early, which the library fills in with grey and
// a warning, counts as failure.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool cutShort;
};

void jpegFail (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

void jpegMessage (j_common_ptr info, int level)
{
    const auto code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        reinterpret_cast<JpegErrors*> (info->err)->cutShort = true;
}

void jpegQuiet (j_common_ptr) { }

// Reads the header; with `pixels` set, also the picture as BGRA rows of `stride` bytes,
// which the caller sized from the header read before.
bool runJpeg (const void* data, size_t size, int* width, int* height, unsigned char* pixels, int stride)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    std::memset (&info, 0, sizeof (info));
    std::memset (&errors, 0, sizeof (errors));
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegQuiet;

    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    *width = (int) juce::jmin<JDIMENSION> (info.image_width, 1u << 30);
    *height = (int) juce::jmin<JDIMENSION> (info.image_height, 1u << 30);
    if (pixels == nullptr || ! ImageDecoding::isAllowedSize ({ *width, *height }))
    {
        jpeg_destroy_decompress (&info);
        return pixels == nullptr;
    }

    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress (&info);
    if ((int) info.output_width != *width || (int) info.output_height != *height || info.output_components != 4)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }
    while (info.output_scanline < info.output_height && ! errors.cutShort)
    {
        JSAMPROW row = pixels + (size_t) info.output_scanline * (size_t) stride;
        jpeg_read_scanlines (&info, &row, 1);
    }
    if (! errors.cutShort)
        jpeg_finish_decompress (&info);
    const bool whole = ! errors.cutShort;
    jpeg_destroy_decompress (&info);
    return whole;
}

juce::Image decodeJpeg (const void* data, size_t size)
{
    int width = 0, height = 0;
    if (! runJpeg (data, size, &width, &height, nullptr, 0) || ! ImageDecoding::isAllowedSize ({ width, height }))
        return {};

    juce::Image picture (juce::Image::ARGB, width, height, false);
    bool read = false;
    {
        juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        // The decoder writes whole rows of four bytes a pixel, the layout of an opaque PixelARGB.
        if (pixels.pixelStride == 4)
            read = runJpeg (data, size, &width, &height, pixels.data, pixels.lineStride);
    }
    return read ? picture : juce::Image();
}
} // namespace ImageDecodingImpl

namespace ImageDecoding
{
Kind kindOf (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr)
        return Kind::none;
    if (size >= sizeof (ImageDecodingImpl::pngSignature) && std::memcmp (bytes, ImageDecodingImpl::pngSignature, sizeof (ImageDecodingImpl::pngSignature)) == 0)
        return Kind::png;
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return Kind::jpeg;
    return Kind::none;
}

juce::Point<int> statedSize (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    switch (kindOf (data, size))
    {
        case Kind::png:
            return ImageDecodingImpl::pngSize (bytes, size);
        case Kind::jpeg:
            return ImageDecodingImpl::jpegSize (bytes, size);
        case Kind::none:
            break;
    }
    return {};
}

juce::Point<int> statedSize (const juce::File& file)
{
    // The frame header of a JPEG may follow long metadata: the first 256 KiB are enough.
    constexpr int headerBytes = 256 * 1024;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, headerBytes);
    return statedSize (bytes.getData(), bytes.getSize());
}

bool isAllowedSize (juce::Point<int> size)
{
    return size.x > 0 && size.y > 0 && size.x <= maxSide && size.y <= maxSide
           && (juce::int64) size.x * (juce::int64) size.y <= maxPixels;
}

juce::Image decode (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || (juce::int64) size > maxFileBytes || ! isAllowedSize (statedSize (data, size)))
        return {};
    switch (kindOf (data, size))
    {
        case Kind::png:
            return ImageDecodingImpl::decodePng (data, size);
        case Kind::jpeg:
            return ImageDecodingImpl::decodeJpeg (data, size);
        case Kind::none:
            break;
    }
    return {};
}

juce::Image readFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > maxFileBytes || ! file.loadFileAsData (bytes))
        return {};
    return decode (bytes.getData(), bytes.getSize());
}

bool isInWebCache (const juce::File& file)
{
    return file.isAChildOf (SharedConstants::userDownloadsFolder());
}

juce::Image readCachedFile (const juce::File& file)
{
    auto picture = readFile (file);
    if (! picture.isValid() && file.existsAsFile() && isInWebCache (file))
        file.deleteFile();
    return picture;
}
} // namespace ImageDecoding
