#include "DocumentMask.h"

// The trained network (ONNX), placed in the library's read-only data at build time.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global tolvarenzo_document_mask_begin\n"
    "tolvarenzo_document_mask_begin:\n"
    ".incbin \"" TOLVARENZO_DOCUMENT_MASK_WEIGHTS
    "\"\n"
    ".global tolvarenzo_document_mask_end\n"
    "tolvarenzo_document_mask_end:\n"
    ".previous\n");

// Which weights those are (their SHA-256), for anyone looking at the library.
extern "C" const char tolvarenzo_document_mask_digest[] = TOLVARENZO_DOCUMENT_MASK_DIGEST;

extern "C" const unsigned char tolvarenzo_document_mask_begin[];
extern "C" const unsigned char tolvarenzo_document_mask_end[];

namespace tolvarenzo::platform::vision::detail {

std::span<const unsigned char> documentMaskWeights() {
    return {
        tolvarenzo_document_mask_begin,
        static_cast<std::size_t>(tolvarenzo_document_mask_end - tolvarenzo_document_mask_begin)};
}

}  // namespace tolvarenzo::platform::vision::detail
