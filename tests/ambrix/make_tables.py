"""Writes DBF tables with Debian's python3-dbf, an independent writer.

usage: make_tables.py DIR < description.json

The description maps file names to tables:
  {"attend.dbf": {"type": "vfp", "fields": "BADGENO C(6); DATE D; ...",
                  "rows": [["1001", "20080102", ...], ...], "deleted": [0]}}
A D field takes "YYYYMMDD" or "" (no date); N fields take numbers; C fields text.
"""
import datetime
import json
import os
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402


def value(kind, text):
    if kind == "D":
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:8])) if text else None
    return text


def main():
    folder = sys.argv[1]
    for name, table_plan in json.load(sys.stdin).items():
        table = dbf.Table(os.path.join(folder, name), table_plan["fields"], dbf_type=table_plan.get("type", "vfp"))
        kinds = [f.split()[1][0] for f in table_plan["fields"].split(";")]
        table.open(dbf.READ_WRITE)
        for row in table_plan.get("rows", []):
            table.append(tuple(value(k, v) for k, v in zip(kinds, row)))
        for index in table_plan.get("deleted", []):
            with table[index] as record:
                dbf.delete(record)
        table.close()


main()
