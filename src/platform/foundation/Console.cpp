/*
 * Sends text either to stdout or to a replaceable sink, behind one shared Console. PrintBlock
 * collects text and hands it to the console in one write. ConsoleCapture installs a recording sink
 * for its lifetime and puts the previous sink back when it is destroyed, so captures nest in
 * last-in, first-out order.
 */
#include "tolvarenzo/platform/foundation/Console.h"

#include <cstdio>

namespace tolvarenzo::platform::foundation {

Console& Console::shared() {
    static Console console;
    return console;
}

void Console::write(std::string_view text) {
    // The sink is called with this lock held, so a sink must not write to the console itself.
    std::lock_guard lock(mutex_);
    if (sink_) {
        sink_(text);
        return;
    }
    // Flushing after every write keeps stdout output in step with any other output stream.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::writeLines(const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets its own newline, and all the lines go out in a single write, so output from
    // another thread cannot land between them.
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    write(text);
}

Console::Sink Console::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    // Returns the sink it replaced, so the caller can put it back later.
    std::swap(sink, sink_);
    return sink;
}

void PrintBlock::flush() {
    if (text_.empty()) {
        return;
    }
    Console::shared().write(text_);
    text_.clear();
}

struct ConsoleCapture::Record {
    mutable std::mutex mutex;
    std::vector<std::string> writes;
};

ConsoleCapture::ConsoleCapture() : record_(std::make_shared<Record>()) {
    // The lambda holds its own reference to the record, so the record stays alive even if the sink
    // outlives this capture.
    previous_ = Console::shared().setSink([record = record_](std::string_view text) {
        std::lock_guard lock(record->mutex);
        record->writes.emplace_back(text);
    });
}

ConsoleCapture::~ConsoleCapture() {
    Console::shared().setSink(std::move(previous_));
}

std::string ConsoleCapture::text() const {
    std::lock_guard lock(record_->mutex);
    std::string all;
    for (const auto& piece : record_->writes) {
        all += piece;
    }
    return all;
}

std::vector<std::string> ConsoleCapture::lines() const {
    const std::string all = text();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text is split at each newline; a final newline adds no empty line. "a\nb\n" gives {"a","b"},
    // and "a\n\nb" gives {"a","","b"}.
    while (start < all.size()) {
        const auto end = all.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start));
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> ConsoleCapture::writes() const {
    std::lock_guard lock(record_->mutex);
    return record_->writes;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(record_->mutex);
    record_->writes.clear();
}

}  // namespace tolvarenzo::platform::foundation
