#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Validates JSON documents against a JSON schema: prints one line per
document, "valid" or "invalid: " and the first error; exit 0 when all are
valid. One process checks many, since starting the validator is slow."""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
all_valid = True
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        instance = json.load(f)
    errors = sorted(validator.iter_errors(instance), key=lambda e: list(e.path))
    if errors:
        all_valid = False
        error = errors[0]
        print("invalid: " + "/".join(str(p) for p in error.path) + ": " + error.message)
    else:
        print("valid")
sys.exit(0 if all_valid else 1)
