// Builders of small BMP and PNG files for the host tests, so that every fixture is made by the
// test that uses it: palettized and true-colour BMPs (plain or RLE rows) and PNGs of any colour
// type, with chosen header fields so that damaged and lying headers can be made as well; and a
// scratch directory of its own for each test to write them to.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace image_files {

// A fresh directory, removed with its files when the object goes: tests running at the same
// time (other processes, other builds) never share a file.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string pattern = ::testing::TempDir() + "/playpen-host-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    // Writes bytes to the file name in the directory and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

struct Rgb {
    uint8_t r, g, b;
};

// The string of these byte values.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

inline void putLe(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out += static_cast<char>(v >> (8 * i));
}

inline void putBe32(std::string &out, uint32_t v) {
    for (int i = 3; i >= 0; i--) out += static_cast<char>(v >> (8 * i));
}

// A BMP with a 40-byte information header. data holds the pixel rows as stored (bottom row
// first, each padded to 4 bytes) or the RLE stream when compression is 1 (8 bits) or 2 (4 bits).
inline std::string bmp(int32_t w, int32_t h, uint16_t bpp, const std::vector<Rgb> &palette, const std::string &data,
                       uint32_t compression = 0) {
    std::string pal;
    for (const Rgb &c : palette) pal += std::string{static_cast<char>(c.b), static_cast<char>(c.g),
                                                    static_cast<char>(c.r), '\0'};
    uint32_t offset = 14 + 40 + static_cast<uint32_t>(pal.size());
    std::string out = "BM";
    putLe(out, offset + static_cast<uint32_t>(data.size()), 4);
    putLe(out, 0, 4);
    putLe(out, offset, 4);
    putLe(out, 40, 4);
    putLe(out, static_cast<uint32_t>(w), 4);
    putLe(out, static_cast<uint32_t>(h), 4);
    putLe(out, 1, 2);
    putLe(out, bpp, 2);
    putLe(out, compression, 4);
    putLe(out, static_cast<uint32_t>(data.size()), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, static_cast<uint32_t>(palette.size()), 4);
    putLe(out, 0, 4);
    return out + pal + data;
}

// An 8-bit BMP from rows of palette indices, top row first.
inline std::string bmp8(const std::vector<std::string> &rows, const std::vector<Rgb> &palette) {
    int32_t w = static_cast<int32_t>(rows[0].size()), h = static_cast<int32_t>(rows.size());
    std::string data;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) data += *row + std::string((4 - w % 4) % 4, '\0');
    return bmp(w, h, 8, palette, data);
}

inline uint32_t crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A zlib stream of stored (uncompressed) deflate blocks.
inline std::string zlibStored(const std::string &raw) {
    std::string out = "\x78\x01";
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        out += static_cast<char>(at + n == raw.size() ? 1 : 0);
        putLe(out, static_cast<uint32_t>(n), 2);
        putLe(out, static_cast<uint32_t>(~n & 0xFFFF), 2);
        out += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(out, b << 16 | a);
    return out;
}

inline std::string pngChunk(const std::string &type, const std::string &data) {
    std::string out;
    putBe32(out, static_cast<uint32_t>(data.size()));
    out += type + data;
    putBe32(out, crc32(type + data));
    return out;
}

// A PNG of the given colour type and depth. rows holds the raw rows, each with its filter byte;
// extra holds the chunks between the header and the image data (PLTE, tRNS).
inline std::string png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour_type, const std::string &rows,
                       const std::string &extra = "") {
    std::string ihdr;
    putBe32(ihdr, w);
    putBe32(ihdr, h);
    ihdr += std::string{static_cast<char>(depth), static_cast<char>(colour_type), '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + extra + pngChunk("IDAT", zlibStored(rows)) +
           pngChunk("IEND", "");
}

inline std::string plte(const std::vector<Rgb> &palette) {
    std::string data;
    for (const Rgb &c : palette) data += std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    return pngChunk("PLTE", data);
}

}  // namespace image_files
