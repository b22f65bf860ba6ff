"""Runs the Python example of a Markdown file: the fenced block after the line
`<!-- example: python -->`, in the interactive form (>>> lines and the output
they print), checked as doctest checks it.

Usage: doc_example.py FILE.md
"""

import doctest
import re
import sys

MARKER = "<!-- example: python -->"


def example_block(markdown):
    match = re.search(re.escape(MARKER) + r"\s*\n```python\n(.*?)\n```", markdown, re.DOTALL)
    return match.group(1) if match else None


def main(path):
    with open(path, encoding="utf-8") as file:
        block = example_block(file.read())
    if block is None:
        print(f"FAIL: {path} has no ```python block right after {MARKER}")
        return 1
    test = doctest.DocTestParser().get_doctest(block, {}, "example", path, 0)
    if not test.examples:
        print(f"FAIL: the example in {path} has no >>> lines")
        return 1
    runner = doctest.DocTestRunner(optionflags=doctest.REPORT_NDIFF)
    result = runner.run(test)
    print(f"{path}: {result.attempted} lines run, {result.failed} failed")
    return 1 if result.failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1])
    sys.exit(main(sys.argv[1]))
