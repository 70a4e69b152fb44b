/*
 * Generates a scan's PDF off the main thread. The page is built on the user-interactive global
 * queue, and the completion runs on the main queue with either the data or failedToGeneratePDF.
 */
#include "tolvarenzo/scanning/ImageScannerResults.h"

#include "scanning/SinglePagePdf.h"
#include "tolvarenzo/platform/dispatch/Queue.h"

namespace tolvarenzo {

void ImageScannerScan::generatePDFData(std::function<void(PDFResult)> completion) const {
    namespace dispatch = platform::dispatch;
    dispatch::Queue::global(dispatch::QoS::userInteractive)
        .async([image = image, completion = std::move(completion)] {
            auto data = singlePagePDFData(image);
            PDFResult result = data ? PDFResult(std::move(*data))
                                    : PDFResult(ImageScannerError::failedToGeneratePDF);
            // Hosts update their screens from the completion.
            dispatch::Queue::main().async([completion, result = std::move(result)]() mutable {
                // An empty completion is skipped, though the PDF is still built.
                if (completion) {
                    completion(std::move(result));
                }
            });
        });
}

}  // namespace tolvarenzo
