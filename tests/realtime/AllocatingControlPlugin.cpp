// A tiny LV2 plug-in that does in its run call what ours must never do: it allocates, with
// malloc or with operator new as its "mode" control says (0: neither). The bundle allocation
// test loads it to prove that its counter sees a loaded binary's allocations.

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
struct Control
{
    const float* mode = nullptr;
    float* output = nullptr;
};

// Written and read through a volatile pointer, so the compiler cannot drop an allocation whose
// result is never used.
void* volatile sink = nullptr;

LV2_Handle instantiate (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*)
{
    return new Control;
}

void connect (LV2_Handle handle, uint32_t port, void* data)
{
    auto* control = static_cast<Control*> (handle);
    if (port == 0)
        control->mode = static_cast<const float*> (data);
    else if (port == 1)
        control->output = static_cast<float*> (data);
}

void run (LV2_Handle handle, uint32_t frames)
{
    auto* control = static_cast<Control*> (handle);
    const int mode = control->mode != nullptr ? static_cast<int> (*control->mode) : 0;
    if (mode == 1)
    {
        sink = std::malloc (48);
        std::free (sink);
    }
    else if (mode == 2)
    {
        sink = new char[48];
        delete[] static_cast<char*> (sink);
    }
    if (control->output != nullptr)
        std::memset (control->output, 0, frames * sizeof (float));
}

void cleanup (LV2_Handle handle) { delete static_cast<Control*> (handle); }

const LV2_Descriptor descriptor { "urn:kiv:test:allocating-control", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr };
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
