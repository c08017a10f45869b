// Prints "<instrument flag> <catalogue name>" for one catalogue ID; the build uses it to name
// each product's bundle from the catalogue itself.
#include "catalogue/ProductSpec.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: kivproductname ID\n");
        return 2;
    }

    const int id = std::atoi (argv[1]);
    const auto spec = kivsuite::makeProductSpec (id);
    std::printf ("%d %s\n", kivsuite::isInstrument (id) ? 1 : 0, spec.name);
    return 0;
}
