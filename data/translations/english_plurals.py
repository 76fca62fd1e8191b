#!/usr/bin/env python3
"""Writes the English singular and plural of every count in lightwren_en.ts from its source text,
"%n monitor(s)" giving "%n monitor" and "%n monitors"; run after lupdate (cmake --build build
--target update_translations). Verbs that follow a count agree with it: "need" becomes "needs"."""
import re
import sys
from pathlib import Path

path = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("lightwren_en.ts"))
text = path.read_text(encoding="utf-8")


def forms(source):
    singular = source.replace("(s)", "")
    singular = re.sub(r"\bneed\b", "needs", singular)
    plural = source.replace("(s)", "s")
    return singular, plural


def fill(match):
    source = match.group(2)
    singular, plural = forms(source.replace("&apos;", "'"))
    escape = lambda s: s.replace("'", "&apos;")
    return (f'{match.group(1)}<translation>\n'
            f'            <numerusform>{escape(singular)}</numerusform>\n'
            f'            <numerusform>{escape(plural)}</numerusform>\n'
            f'        </translation>')


pattern = re.compile(r'(<message numerus="yes">\s*<source>(.*?)</source>\s*)<translation[^>]*>.*?</translation>', re.S)
path.write_text(pattern.sub(fill, text), encoding="utf-8")
