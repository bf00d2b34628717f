/*
 * Gives the program's two standard streams a buffer that grows until it is flushed. What is
 * written to either stream gathers in its own WholeWrites, and sync() hands the whole of it to
 * WriteToStandardStream().
 */
#include "platform/console.h"

#include <ostream>
#include <streambuf>
#include <string>

namespace velcrest {

namespace {

// Gathers what is written and writes it at each flush.
class WholeWrites final : public std::streambuf {
public:
    explicit WholeWrites(StandardStream stream) : stream_(stream) {}
    ~WholeWrites() override { WholeWrites::sync(); }
    WholeWrites(const WholeWrites&) = delete;
    WholeWrites& operator=(const WholeWrites&) = delete;

protected:
    // No put area is set up, so single characters come through here; an end-of-file argument adds
    // nothing and still reports success.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_ += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override {
        if (!pending_.empty()) {
            WriteToStandardStream(stream_, pending_);
            pending_.clear();
        }
        return 0;
    }

private:
    StandardStream stream_;
    std::string pending_;
};

std::ostream& StreamOf(StandardStream stream) {
    // The buffers are built before the streams that point to them, so at exit they are destroyed
    // after them, and each writes what is still pending.
    static WholeWrites output(StandardStream::Output);
    static WholeWrites error(StandardStream::Error);
    static std::ostream outputStream(&output);
    static std::ostream errorStream(&error);
    return stream == StandardStream::Output ? outputStream : errorStream;
}

} // namespace

std::ostream& StandardOutput() {
    return StreamOf(StandardStream::Output);
}

std::ostream& StandardError() {
    return StreamOf(StandardStream::Error);
}

} // namespace velcrest
