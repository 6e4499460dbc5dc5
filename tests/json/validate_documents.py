#!/usr/bin/env python3
"""Validates vondrik's JSON documents against the shipped schema with
python3-jsonschema (Debian's package), the way a collector's user would.

    validate_documents.py SCHEMA DOCUMENT_FILE...

Each file holds what one run wrote on standard output: exactly one JSON
object on one line, ended by a line feed, in UTF-8. Prints one line per
problem and exits with 1 when there is any; 2 when the validator is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (apt-get install python3-jsonschema)")
    sys.exit(2)


def problems_of(validator, raw):
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"not UTF-8: {error}"]
    if not text.endswith("\n") or "\n" in text[:-1] or "\r" in text:
        return [f"not one line ended by a line feed: {text!r}"]
    try:
        document = json.loads(text)
    except json.JSONDecodeError as error:
        return [f"not JSON: {error}"]
    return [f"{'/'.join(map(str, error.absolute_path)) or '(document)'}: {error.message}"
            for error in sorted(validator.iter_errors(document), key=lambda e: list(map(str, e.path)))]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path, "rb") as document_file:
            for problem in problems_of(validator, document_file.read()):
                print(f"{path}: {problem}")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
