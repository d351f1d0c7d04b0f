"""Writes the generated workload sources: N trivial checks (W2, W3) and N failing string equalities, one
file per framework. The files are generated because the large ones run to 100,000 checks."""

import pathlib

FRAMEWORKS = ("ours", "plain", "gtest", "catch2", "doctest")
# Ours in its one-line form (`HARNESS_CHECK`, run by the main of `harness::main`), beside its table form.
ONE_LINE = "oneline"


def name(index):
    return f"check_{index:06d}"


def trivial_body(framework):
    return {
        "ours": "harness::assert_eq(1 + 1, 2);",
        ONE_LINE: "harness::assert_eq(1 + 1, 2);",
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
    ONE_LINE: '#include "harness/harness.hpp"\n\nnamespace {\n\n',
    "plain": """#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

[[maybe_unused]] void expect(bool holds) {
    if (!holds) {
        throw std::runtime_error("expectation failed");
    }
}

[[maybe_unused]] void expect_text(const std::string& observed, const char* expected) {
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


def check_line(framework, index, failing, shared):
    body = failing_body(framework, index) if failing else trivial_body(framework)
    check = name(index)
    if framework == "ours" and shared:
        return f"harness::EntryResult {check}() {{ {body} return {{}}; }}\n"
    if framework in ("ours", "plain"):
        return f"void {check}() {{ {body} }}\n"
    if framework == ONE_LINE:
        return f"HARNESS_CHECK({check}) {{ {body} }}\n"
    if framework == "gtest":
        return f"TEST(Generated, {check}) {{ {body} }}\n"
    return f'TEST_CASE("{check}") {{ {body} }}\n'


def table(framework, indices, shared):
    """The registration table and main of ours or of the runner without framework. With `shared`, the
    bodies are in other files: ours registers them as entries, with no template instance per check."""
    lines = []
    if framework == "ours":
        if shared:
            lines.append("\nconstexpr harness::Check checks[] = {\n")
            lines.extend(f'    {{.name = "{name(i)}", .source_file = "generated.cpp", .start_line = {i}, '
                         f".start_column = 1, .end_line = {i}, .end_column = 13, .entry = &{name(i)}}},\n"
                         for i in indices)
        else:
            lines.append("\nconstexpr harness::Check checks[] = {\n")
            lines.extend(f'    harness::check("{name(i)}", &{name(i)}),\n' for i in indices)
        lines.append("};\n\n} // namespace\n\n")
        lines.append("int main(int argc, char** argv) { return harness::run(argc, argv, checks); }\n")
    else:
        lines.append("\nstruct PlainCheck {\n    const char* name;\n    void (*body)();\n};\n\n")
        lines.append("constexpr PlainCheck checks[] = {\n")
        lines.extend(f'    {{"{name(i)}", &{name(i)}}},\n' for i in indices)
        lines.append("};\n")
        lines.append(PLAIN_MAIN)
    return "".join(lines)


def source(framework, count, failing):
    """One file with `count` checks, their registration and main."""
    indices = range(1, count + 1)
    lines = [PRELUDE[framework]]
    lines.extend(check_line(framework, i, failing, False) for i in indices)
    if framework in ("ours", "plain"):
        lines.append(table(framework, indices, False))
    else:
        lines.append("\n} // namespace\n")
    return "".join(lines)


def part(framework, indices, failing):
    """A file with the checks `indices` and no main; ours and the plain runner's bodies are left outside
    the anonymous namespace, for the table file to name."""
    text = PRELUDE[framework]
    if framework in ("ours", "plain"):
        text = text.replace("namespace {\n\n", "", 1) if framework == "ours" else text + "} // namespace\n\n"
        return text + "".join(check_line(framework, i, failing, True) for i in indices)
    return text + "".join(check_line(framework, i, failing, True) for i in indices) + "\n} // namespace\n"


def shared_table(framework, indices):
    if framework == "ours":
        declarations = "".join(f"harness::EntryResult {name(i)}();\n" for i in indices)
        return ('#include "harness/harness.hpp"\n\n' + declarations + "\nnamespace {\n"
                + table(framework, indices, True))
    declarations = "".join(f"void {name(i)}();\n" for i in indices)
    return "#include <cstdio>\n#include <cstring>\n#include <exception>\n\n" + declarations + \
        "\nnamespace {\n" + table(framework, indices, True)


def write_if_changed(path, text):
    # An unchanged file keeps its time stamp, so the build does not compile it again.
    if path.exists() and path.read_text() == text:
        return
    path.write_text(text)


# How many checks of the longest-first workload are long, and how many threads it runs on.
LONG_CHECKS = 4
LONGEST_THREADS = 4

SPIN_PRELUDE = """#include "harness/harness.hpp"

#include <chrono>

namespace {

// Spins on the steady clock until `length` has passed. A spinning check ends at its deadline as soon as
// it is on a CPU; a sleeping one would wait for a timer and then for a CPU again, which on a loaded
// machine adds a wake-up to each of the many short checks.
void spin_for(std::chrono::microseconds length) {
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < deadline) {
    }
}

"""


def spin_microseconds(index, count, longest_us):
    """How long check `index` (1 to `count`) of the longest-first workload spins. The last LONG_CHECKS
    checks, in table order, take a quarter, a half, three quarters and all of `longest_us`, so the default
    order starts them last; the others share 1.2 times `longest_us` equally. Beside the long checks,
    LONGEST_THREADS threads have 1.5 times `longest_us` of room before the longest ends, so started first
    the long checks leave the run as long as the longest one, while table order adds the short checks'
    share of the threads (0.3 times `longest_us`) before them."""
    short = count - LONG_CHECKS
    if index > short:
        return longest_us * (index - short) // LONG_CHECKS
    return longest_us * 6 // (5 * short)


def spin_source(count, longest_us):
    """One file of ours with `count` checks that spin for `spin_microseconds` each, the longest last."""
    if count <= LONG_CHECKS:
        raise ValueError(f"the longest-first workload needs more than {LONG_CHECKS} checks, not '{count}'")
    indices = range(1, count + 1)
    lines = [SPIN_PRELUDE]
    for i in indices:
        length = spin_microseconds(i, count, longest_us)
        lines.append(f"void {name(i)}() {{ spin_for(std::chrono::microseconds{{{length}}}); }}\n")
    lines.append(table("ours", indices, False))
    return "".join(lines)


def generate(directory, workloads, file_checks, probe_checks, spinning=()):
    """Writes the sources of each workload (name, count, failing, frameworks, one_file) into `directory`,
    with `workloads.cmake` naming each executable's sources. With `one_file`, ours and the plain runner get
    one file; otherwise, and always for the peers, files of `file_checks` checks each, because the peers'
    compile time grows faster than their checks. Each of `spinning` (name, count, longest_us) is one file
    of ours, `spin_source`. Also writes probe_FRAMEWORK.cpp, one file of `probe_checks` checks per
    framework, which is only compiled."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    cmake = ["# Generated by bench/run.\n"]
    executables = []
    for workload, count, failing, frameworks, one_file in workloads:
        for framework in frameworks:
            executable = f"{workload}_{framework}"
            files = []
            if one_file and framework in ("ours", "plain"):
                files.append(f"{executable}.cpp")
                write_if_changed(directory / files[-1], source(framework, count, failing))
            else:
                for first in range(1, count + 1, file_checks):
                    indices = range(first, min(count, first + file_checks - 1) + 1)
                    files.append(f"{executable}_{first:06d}.cpp")
                    write_if_changed(directory / files[-1], part(framework, indices, failing))
                if framework in ("ours", "plain"):
                    files.append(f"{executable}.cpp")
                    write_if_changed(directory / files[-1], shared_table(framework, range(1, count + 1)))
            executables.append(executable)
            cmake.append(f"set(bench_sources_{executable}\n" +
                         "".join(f"    ${{CMAKE_CURRENT_LIST_DIR}}/{file}\n" for file in files) + ")\n")
    for workload, count, longest_us in spinning:
        executable = f"{workload}_ours"
        write_if_changed(directory / f"{executable}.cpp", spin_source(count, longest_us))
        executables.append(executable)
        cmake.append(f"set(bench_sources_{executable}\n    ${{CMAKE_CURRENT_LIST_DIR}}/{executable}.cpp\n)\n")
    cmake.append("set(bench_workloads " + " ".join(executables) + ")\n")
    write_if_changed(directory / "workloads.cmake", "".join(cmake))
    for framework in FRAMEWORKS:
        write_if_changed(directory / f"probe_{framework}.cpp", source(framework, probe_checks, False))
