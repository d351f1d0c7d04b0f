"""Reads a JUnit XML file with junitparser and prints what it counts, one `key value` a line:
the suites, then per suite its tests, failures, errors and skipped as the attributes say and as its cases
say, so that a caller can compare both with the run it made."""
import sys

from junitparser import Error, Failure, JUnitXml, Skipped


def main(path):
    xml = JUnitXml.fromfile(path)
    suites = list(xml)
    print("suites", len(suites))
    for suite in suites:
        print("name", suite.name)
        print("tests", suite.tests)
        print("failures", suite.failures)
        print("errors", suite.errors)
        print("skipped", suite.skipped)
        counted = {"cases": 0, "failed": 0, "errored": 0, "skipped_cases": 0, "passed": 0}
        for case in suite:
            counted["cases"] += 1
            kinds = {type(result) for result in case.result}
            if Failure in kinds:
                counted["failed"] += 1
            elif Error in kinds:
                counted["errored"] += 1
            elif Skipped in kinds:
                counted["skipped_cases"] += 1
            elif case.is_passed:
                counted["passed"] += 1
        for key, value in counted.items():
            print(key, value)


if __name__ == "__main__":
    main(sys.argv[1])
