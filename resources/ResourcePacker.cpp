// torchlet-respack: packs files into the resource archive that a plug-in
// file carries in its ".aresources" section.
//
//   torchlet-respack OUT NAME=FILE...
//
// Each NAME=FILE becomes one entry, in the order given, of type
// "application/octet-stream". The archive is written to a temporary file
// beside OUT and renamed into place, so a failed run never leaves a half
// archive for the build to attach.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x3020c49b;
constexpr uint32_t kVersion = 1;
constexpr char kType[] = "application/octet-stream";

struct Entry {
    std::string name;
    std::vector<char> data;
};

void PutU32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift);
}

int Usage()
{
    std::fprintf(stderr, "usage: torchlet-respack OUT NAME=FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string out = argv[1];

    std::vector<Entry> entries;
    std::set<std::string> names;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) return Usage();
        Entry entry{argument.substr(0, equals), {}};
        const std::string path = argument.substr(equals + 1);
        if (entry.name.size() > 255) {
            std::fprintf(stderr, "torchlet-respack: name longer than 255 bytes: %s\n", entry.name.c_str());
            return 1;
        }
        // Lookups go by name; a second entry of the same name could never be found.
        if (!names.insert(entry.name).second) {
            std::fprintf(stderr, "torchlet-respack: name given twice: %s\n", entry.name.c_str());
            return 1;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "torchlet-respack: can't read %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
        entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "torchlet-respack: can't read %s\n", path.c_str());
            return 1;
        }
        entries.push_back(std::move(entry));
    }

    std::string body;
    for (const Entry& entry : entries) {
        PutU32(body, static_cast<uint32_t>(entry.data.size()));
        body += static_cast<char>(entry.name.size());
        body += entry.name;
        body += static_cast<char>(sizeof kType - 1);
        body += kType;
        body.append(entry.data.begin(), entry.data.end());
    }
    const uint64_t total = 20 + uint64_t(body.size());
    if (total > UINT32_MAX) {
        std::fprintf(stderr, "torchlet-respack: archive larger than 4 GiB\n");
        return 1;
    }
    std::string archive;
    PutU32(archive, kMagic);
    PutU32(archive, kVersion);
    PutU32(archive, static_cast<uint32_t>(total));
    PutU32(archive, 0);
    PutU32(archive, static_cast<uint32_t>(entries.size()));
    archive += body;

    const std::string temporary = out + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(archive.data(), static_cast<std::streamsize>(archive.size()));
        file.close();
        if (!file) {
            std::fprintf(stderr, "torchlet-respack: can't write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "torchlet-respack: can't rename %s to %s: %s\n", temporary.c_str(), out.c_str(),
                     std::strerror(errno));
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
