#pragma once

// Reads PDF documents back through poppler's command-line tools (pdfinfo, pdftoppm), so tests
// check what a PDF reader sees rather than what the writer meant.

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::testing {

struct PdfFacts {
    int pages = 0;
    double pageWidth = 0;  // points, of the first page
    double pageHeight = 0;
};

class PdfProbe {
  public:
    explicit PdfProbe(const platform::foundation::Data& pdf) {
        static int counter = 0;
        directory_ =
            std::filesystem::temp_directory_path() /
            ("tolvarenzo-pdf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(directory_);
        std::ofstream(directory_ / "doc.pdf", std::ios::binary)
            .write(reinterpret_cast<const char*>(pdf.data()),
                   static_cast<std::streamsize>(pdf.size()));
    }
    ~PdfProbe() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    PdfProbe(const PdfProbe&) = delete;
    PdfProbe& operator=(const PdfProbe&) = delete;

    // nullopt when pdfinfo cannot read the document.
    std::optional<PdfFacts> facts() const {
        const auto text = run("pdfinfo -box " + quoted(directory_ / "doc.pdf"));
        if (!text) {
            return std::nullopt;
        }
        PdfFacts facts;
        std::istringstream lines(*text);
        std::string line;
        bool sized = false;
        while (std::getline(lines, line)) {
            if (line.rfind("Pages:", 0) == 0) {
                facts.pages = std::stoi(line.substr(6));
            } else if (line.rfind("MediaBox:", 0) == 0) {
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                std::istringstream box(line.substr(9));
                box >> x0 >> y0 >> x1 >> y1;
                facts.pageWidth = x1 - x0;
                facts.pageHeight = y1 - y0;
                sized = true;
            }
        }
        return sized ? std::optional<PdfFacts>(facts) : std::nullopt;
    }

    // The pictures embedded in the document as pdfimages lists them, in order; nullopt when
    // pdfimages cannot read it.
    struct EmbeddedImage {
        int page = 0;
        std::string type;  // "image", "smask", ...
        int width = 0;     // pixels
        int height = 0;
        std::string colour;    // "rgb", "gray", ...
        std::string encoding;  // "jpeg", "image" (lossless), ...
    };
    std::optional<std::vector<EmbeddedImage>> images() const {
        const auto text = run("pdfimages -list " + quoted(directory_ / "doc.pdf"));
        if (!text) {
            return std::nullopt;
        }
        std::vector<EmbeddedImage> images;
        std::istringstream lines(*text);
        std::string line;
        // Two heading lines, then one line per image.
        for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
        }
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            EmbeddedImage image;
            int number = 0, components = 0, bits = 0;
            if (fields >> image.page >> number >> image.type >> image.width >> image.height >>
                image.colour >> components >> bits >> image.encoding) {
                images.push_back(image);
            }
        }
        return images;
    }

    // The first page at `dpi` (72: one pixel per point), antialiasing off so edges stay sharp.
    std::optional<platform::ui::Image> firstPage(int dpi = 72) const {
        const auto prefix = directory_ / "page";
        if (!run("pdftoppm -png -singlefile -f 1 -l 1 -aa no -aaVector no -r " +
                 std::to_string(dpi) + " " + quoted(directory_ / "doc.pdf") + " " +
                 quoted(prefix))) {
            return std::nullopt;
        }
        return platform::ui::Image::contentsOfFile(prefix.string() + ".png");
    }

  private:
    static std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

    static std::optional<std::string> run(const std::string& command) {
        FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe) {
            return std::nullopt;
        }
        std::string out;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        if (::pclose(pipe) != 0) {
            return std::nullopt;
        }
        return out;
    }

    std::filesystem::path directory_;
};

}  // namespace tolvarenzo::testing
