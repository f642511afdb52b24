// Processors without a kernel of their own use the portable conversion.
#include "convert/content.h"

text_kernel fastest_text_kernel()
{
    return convert_text_portable;
}

std::span<const named_text_kernel> text_kernels()
{
    static constexpr named_text_kernel kernels[] = {{"portable", convert_text_portable}};
    return kernels;
}
