#include <gtest/gtest.h>
#include <opencv2/core.hpp>

int main(int argc, char** argv) {
    // OpenCV's own worker threads are not instrumented; the kit's threads are what the
    // sanitizers are here for, and the results are the same on one thread.
    cv::setNumThreads(0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
