#!/usr/bin/env python3
"""Writes all_types.bplist, the binary property list that property_list_test.cpp reads back."""
import datetime
import os
import plistlib

value = {
    "string": "plain",
    "unicode": "caf\u00e9 \u2192 \U0001F600",
    "empty": "",
    "small": 7,
    "negative": -42,
    "large": 1 << 40,
    "real": 2.5,
    "yes": True,
    "no": False,
    "date": datetime.datetime(2024, 2, 29, 13, 45, 30),
    "data": bytes([0, 1, 2, 254, 255]),
    "array": [1, "two", [3.0], {}],
    "nested": {"inner": {"deep": ["x"]}},
    "emptyArray": [],
}

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "all_types.bplist"), "wb") as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=True)
