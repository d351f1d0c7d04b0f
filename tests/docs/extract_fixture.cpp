// Writes the source of a fixture that a document holds as an annotated block, so that the code the docs
// show is the code the docs test runs:
//   extract_fixture DOCUMENT PATH OUTPUT           the block of DOCUMENT annotated `source PATH`
//   extract_fixture DOCUMENT PATH OUTPUT VARIANT   that source with the block of the document VARIANT
//                                                 annotated `variant PATH` in place of the definition
//                                                 it repeats
// OUTPUT is rewritten only when its text changes, so that an edit elsewhere in the document rebuilds
// nothing.
#include "doc_blocks.hpp"

#include <cstdio>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "extract_fixture: error: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() != 4 && arguments.size() != 5) {
        return fail("usage: extract_fixture DOCUMENT PATH OUTPUT [VARIANT]");
    }
    const std::string document_path = arguments[1];
    const std::string fixture = arguments[2];
    const std::string output = arguments[3];
    const std::optional<std::string> text = read_file(document_path);
    if (!text) {
        return fail("cannot read '" + document_path + "'");
    }
    std::expected<std::string, std::string> source =
        docs_test::fixture_block(docs_test::parse_document(*text), fixture, false);
    if (!source) {
        return fail(document_path + ": " + source.error());
    }
    if (arguments.size() == 5) {
        const std::string variant_path = arguments[4];
        const std::optional<std::string> variant_text = read_file(variant_path);
        if (!variant_text) {
            return fail("cannot read '" + variant_path + "'");
        }
        const auto block = docs_test::fixture_block(docs_test::parse_document(*variant_text), fixture, true);
        source = block ? docs_test::apply_variant(*source, *block) : block;
        if (!source) {
            return fail(variant_path + ": " + source.error());
        }
    }
    if (read_file(output) == *source) {
        return 0;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << *source;
    out.close();
    if (!out) {
        return fail("cannot write '" + output + "'");
    }
    return 0;
}
