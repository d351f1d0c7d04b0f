"""Writes the generated workload sources: N trivial checks (W2, W3) and N failing string equalities, one
file per framework. The files are generated because the large ones run to 100,000 checks."""

import pathlib

FRAMEWORKS = ("ours", "plain", "gtest", "catch2", "doctest")


def name(index):
    return f"check_{index:06d}"


def trivial_body(framework):
    return {
        "ours": "harness::assert_eq(1 + 1, 2);",
        "plain": "expect(1 + 1 == 2);",
        "gtest": "ASSERT_EQ(1 + 1, 2);",
        "catch2": "REQUIRE(1 + 1 == 2);",
        "doctest": "REQUIRE(1 + 1 == 2);",
    }[framework]


def failing_body(framework, index):
    observed = f'const std::string observed = "observed {index:06d}";'
    expected = f'"expected {index:06d}"'
    check = {
        "ours": f"harness::assert_eq(observed, {expected});",
        "plain": f"expect_text(observed, {expected});",
        "gtest": f"ASSERT_EQ(observed, {expected});",
        "catch2": f"REQUIRE(observed == {expected});",
        "doctest": f"REQUIRE(observed == {expected});",
    }[framework]
    return f"{observed} {check}"


PRELUDE = {
    "ours": '#include "harness/harness.hpp"\n\n#include <string>\n\nnamespace {\n\n',
    "plain": """#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

void expect(bool holds) {
    if (!holds) {
        throw std::runtime_error("expectation failed");
    }
}

void expect_text(const std::string& observed, const char* expected) {
    if (observed != expected) {
        throw std::runtime_error("'" + observed + "' != '" + expected + "'");
    }
}

""",
    "gtest": "#include <gtest/gtest.h>\n\n#include <string>\n\nnamespace {\n\n",
    "catch2": "#include <catch2/catch.hpp>\n\n#include <string>\n\nnamespace {\n\n",
    "doctest": "#include <doctest/doctest.h>\n\n#include <string>\n\nnamespace {\n\n",
}

PLAIN_MAIN = """
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        for (const PlainCheck& check : checks) {
            std::printf("%s\\n", check.name);
        }
        return 0;
    }
    int failed = 0;
    for (const PlainCheck& check : checks) {
        try {
            check.body();
            std::printf("test %s ... ok\\n", check.name);
        } catch (const std::exception& error) {
            ++failed;
            std::printf("test %s ... FAILED: %s\\n", check.name, error.what());
        }
    }
    return failed == 0 ? 0 : 101;
}
"""


def source(framework, count, failing):
    lines = [PRELUDE[framework]]
    for index in range(1, count + 1):
        body = failing_body(framework, index) if failing else trivial_body(framework)
        check = name(index)
        if framework in ("ours", "plain"):
            lines.append(f"void {check}() {{ {body} }}\n")
        elif framework == "gtest":
            lines.append(f"TEST(Generated, {check}) {{ {body} }}\n")
        else:
            lines.append(f'TEST_CASE("{check}") {{ {body} }}\n')
    if framework == "ours":
        lines.append("\nconstexpr harness::Check checks[] = {\n")
        lines.extend(f'    harness::check<&{name(i)}>("{name(i)}"),\n' for i in range(1, count + 1))
        lines.append("};\n\n} // namespace\n\n")
        lines.append("int main(int argc, char** argv) { return harness::run(argc, argv, checks); }\n")
    elif framework == "plain":
        lines.append("\nstruct PlainCheck {\n    const char* name;\n    void (*body)();\n};\n\n")
        lines.append("constexpr PlainCheck checks[] = {\n")
        lines.extend(f'    {{"{name(i)}", &{name(i)}}},\n' for i in range(1, count + 1))
        lines.append("};\n")
        lines.append(PLAIN_MAIN)
    else:
        lines.append("\n} // namespace\n")
    return "".join(lines)


def write_if_changed(path, text):
    # An unchanged file keeps its time stamp, so the build does not compile it again.
    if path.exists() and path.read_text() == text:
        return
    path.write_text(text)


def generate(directory, workloads, frameworks):
    """Writes `directory/<workload>_<framework>.cpp` for each (workload, count, failing) of `workloads`."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for workload, count, failing in workloads:
        for framework in frameworks[workload]:
            write_if_changed(directory / f"{workload}_{framework}.cpp", source(framework, count, failing))
