// No include guard: kivfidelity includes it once for each of the two namespaces.

// One render of the fidelity program's scenario table. FidelityRender.cpp is compiled twice,
// once against the normal engines and once against the exact-maths engines (whose namespace is
// renamed), so both sets of declarations come from this one header through KIV_FIDELITY_SPACE.

#include <vector>

namespace KIV_FIDELITY_SPACE::fidelity
{

/** What kivfidelity renders: which scenario of the product's family, at which rate and length,
    and whether its input is nudged by one unit in the last place (the chaos test). */
struct RenderRequest
{
    int productId = 0;
    int scenario = 0;
    double seconds = 0.5;
    bool nudged = false;
};

/** The scenarios of a product's family: effects and instruments have tables of their own. */
int scenarioCount (int productId);
const char* scenarioName (int productId, int scenario);

/** The engine's output for the request, interleaved stereo. */
std::vector<float> render (const RenderRequest& request);

} // namespace KIV_FIDELITY_SPACE::fidelity
