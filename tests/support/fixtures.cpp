#include "support/fixtures.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace fixtures {

Picture SolidPicture(int width, int height, uint32_t argb)
{
    Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                p.argb[static_cast<size_t>(y) * width + x] = 0;
    return p;
}

void Put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

Bytes Dib32Image(const Picture& picture)
{
    Bytes out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(picture.width));
    Put32(out, static_cast<uint32_t>(picture.height * 2));
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);
    for (int y = picture.height - 1; y >= 0; --y)
        for (int x = 0; x < picture.width; ++x)
            Put32(out, picture.At(x, y));
    const int maskStride = (picture.width + 31) / 32 * 4;
    for (int y = picture.height - 1; y >= 0; --y) {
        Bytes row(static_cast<size_t>(maskStride), 0);
        for (int x = 0; x < picture.width; ++x)
            if ((picture.At(x, y) >> 24) == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

namespace {

uint32_t Read32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t ReadBig32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

}  // namespace

Bytes IcoFile(const std::vector<Bytes>& images, uint16_t type)
{
    Bytes out;
    Put16(out, 0);
    Put16(out, type);
    Put16(out, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (const Bytes& image : images) {
        uint32_t width = 0, height = 0, bits = 32;
        if (image.size() >= 24 && image[0] == 0x89 && image[1] == 'P') {
            width = ReadBig32(image, 16);
            height = ReadBig32(image, 20);
        } else if (image.size() >= 16) {
            width = Read32(image, 4);
            height = Read32(image, 8) / 2;
            bits = image[14] | image[15] << 8;
        }
        out.push_back(static_cast<uint8_t>(width));
        out.push_back(static_cast<uint8_t>(height));
        out.push_back(0);
        out.push_back(0);
        Put16(out, type == 1 ? 1 : 0);
        Put16(out, type == 1 ? bits : 0);
        Put32(out, static_cast<uint32_t>(image.size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    for (const Bytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write fixture " + path.string());
}

std::filesystem::path TempDir(const std::string& tag)
{
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("sowilak-test-" + tag + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace fixtures
