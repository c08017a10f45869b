// Writes the Turtle files of one product's LV2 bundle: manifest.ttl and the plug-in description,
// both derived from the catalogue, so the bundle lists the same ports that its binary serves,
// and presets.ttl with the product's factory presets.
#include "plugin/lv2/Lv2Description.h"
#include "plugin/lv2/Lv2Presets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (! out)
        std::fprintf (stderr, "kivlv2ttl: cannot write %s\n", path.c_str());
    return static_cast<bool> (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: kivlv2ttl ID BUNDLE_FOLDER BINARY_FILE_NAME VERSION\n");
        return 2;
    }

    const kivlv2::PortLayout layout (std::atoi (argv[1]));
    if (const auto problem = kivlv2::checkLayout (layout); ! problem.empty())
    {
        std::fprintf (stderr, "kivlv2ttl: ID %d: %s\n", layout.productId, problem.c_str());
        return 1;
    }

    if (const auto problem = kivlv2::checkPresets (layout); ! problem.empty())
    {
        std::fprintf (stderr, "kivlv2ttl: ID %d: %s\n", layout.productId, problem.c_str());
        return 1;
    }

    const std::string folder (argv[2]);
    const std::string binary (argv[3]);
    const auto stem = binary.substr (0, binary.find_last_of ('.'));
    const auto description = stem + ".ttl";

    const auto manifest = kivlv2::writeManifest (layout, binary, description) + kivlv2::writePresetManifest (layout);
    const bool written = writeFile (folder + "/manifest.ttl", manifest)
                         && writeFile (folder + "/" + description, kivlv2::writeDescription (layout, binary, argv[4]))
                         && writeFile (folder + "/" + kivlv2::presetsFileName, kivlv2::writePresets (layout));
    return written ? 0 : 1;
}
