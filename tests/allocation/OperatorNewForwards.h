#pragma once

/** The test program's own global operator new and delete, forwarding to malloc and free (which
    AllocationCounter counts). */
namespace kivtest::allocation
{
/** Calls of the program's operator new on this thread so far (any form), counting or not: the
    proof that a loaded binary reaches this operator new and not the standard library's. */
long operatorNewCalls() noexcept;
} // namespace kivtest::allocation
