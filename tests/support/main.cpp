#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#if defined(TOLVARENZO_SANITIZE_THREAD)
// OpenCV's codecs pull in libgdal, which is not instrumented; its lock order on one thread
// looks like an inversion to the sanitizer on any image encode or decode. The same holds for
// the software OpenGL driver behind a native window on a virtual display, with its own
// worker threads.
extern "C" const char* __tsan_default_suppressions() {
    return "deadlock:libgdal.so\nrace:swrast_dri.so\n";
}
#endif

int main(int argc, char** argv) {
    // OpenCV's own worker threads are not instrumented; the kit's threads are what the
    // sanitizers are here for, and the results are the same on one thread.
    cv::setNumThreads(0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
