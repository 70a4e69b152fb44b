#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarenzo::platform::foundation {

// The one place every print of the kit goes. One write reaches the sink whole: writes from
// several threads never interleave inside each other. Thread-safe.
class Console {
  public:
    // Receives whole writes (one or more lines, each ended by "\n").
    using Sink = std::function<void(std::string_view text)>;

    static Console& shared();

    // Writes `text` as it is, in one piece.
    void write(std::string_view text);
    // Writes each line followed by "\n", all in one piece: a reply's log stays together.
    void writeLines(const std::vector<std::string>& lines);

    // Replaces the sink and returns the one before; an empty sink means standard output.
    Sink setSink(Sink sink);

  private:
    Console() = default;
    // Recursive so that a sink that prints itself does not deadlock.
    std::recursive_mutex mutex_;
    Sink sink_;
};

namespace detail {
inline void appendItem(std::ostringstream& out, std::string_view item) {
    out << item;
}
inline void appendItem(std::ostringstream& out, const char* item) {
    out << item;
}
inline void appendItem(std::ostringstream& out, bool item) {
    out << (item ? "true" : "false");
}
template <class T>
void appendItem(std::ostringstream& out, const T& item) {
    out << item;
}
template <class... Items>
std::string joinItems(const Items&... items) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), first = false, appendItem(out, items)), ...);
    return out.str();
}
}  // namespace detail

// The platform's print: items written with operator<< (booleans as true/false), joined by one
// blank, ended by "\n", as one console write.
template <class... Items>
void print(const Items&... items) {
    Console::shared().write(detail::joinItems(items...) + "\n");
}

// Collects prints and writes them to the console as one piece when flushed or destroyed,
// so that lines printed together are never split by another thread's output.
class PrintBlock {
  public:
    PrintBlock() = default;
    PrintBlock(const PrintBlock&) = delete;
    PrintBlock& operator=(const PrintBlock&) = delete;
    ~PrintBlock() { flush(); }

    template <class... Items>
    void print(const Items&... items) {
        text_ += detail::joinItems(items...) + "\n";
    }
    void flush();

  private:
    std::string text_;
};

// Records everything written to the console while it lives, in place of the current sink,
// which it puts back when destroyed. For tests.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // All text so far, as written.
    std::string text() const;
    // The text split into lines (without their "\n"); an unterminated tail counts as a line.
    std::vector<std::string> lines() const;
    // Each write so far, as one piece.
    std::vector<std::string> writes() const;
    void clear();

  private:
    struct Record;
    std::shared_ptr<Record> record_;
    Console::Sink previous_;
};

}  // namespace tolvarenzo::platform::foundation
